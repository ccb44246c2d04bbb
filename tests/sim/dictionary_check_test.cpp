// The handset's own reading of frames against the station's dictionary: every
// command both know must be the same frame to both. The two tables are kept
// apart on purpose, so a wrong byte in either shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/dictionary.h"
#include "sim/commands.h"

namespace kr7q::sim {
namespace {

// The frame the station builds for a dictionary entry, data bytes zero
// (TEST_MODE_ACK and NORM_MODE_ACK carry their answer as the data byte).
std::vector<uint8_t> station_frame(const GSM_HH_CODE& e) {
  uint8_t prefix[64] = {};
  const int n = prefix_bytes(e.useri, prefix, 64);
  std::vector<uint8_t> f(prefix, prefix + n);
  for (int i = 0; i < e.dlen; ++i) f.push_back(0);
  if (std::string(e.inst) == "TEST_MODE_ACK") f[3] = 0x5C;
  if (std::string(e.inst) == "NORM_MODE_ACK") f[3] = 0x52;
  if (f.size() >= 3) f.resize(size_t{f[2]} + 3, 0);
  return f;
}

TEST(DictionaryCheck, EveryCommandBothKnowIsTheSameFrame) {
  const Commands commands;
  int checked = 0;
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
    const GSM_HH_CODE& e = gsm_hh[i];
    const std::string name = e.inst;
    if (name == "PRG_MEDIA" || !commands.knows(name)) continue;
    if (find_command(e.inst) != static_cast<int>(i)) continue;  // a later duplicate
    const Decoded d = commands.decode(station_frame(e));
    bool found = false;
    for (const std::string& n : d.names) found = found || n == name;
    // A command that leaves a parameter to its data (SET_PL, GET_TD, ...)
    // reads, with data zero, as the specific command of that parameter.
    const Command* mine = nullptr;
    for (const Command& c : commands.all())
      if (!mine && c.name == name) mine = &c;
    if (!found && d.command && d.command->channel == mine->channel && d.command->id == mine->id &&
        d.command->params.size() > mine->params.size())
      found = std::equal(mine->params.begin(), mine->params.end(), d.command->params.begin());
    EXPECT_TRUE(found) << name << " is decoded as " << (d.names.empty() ? "nothing" : d.names[0]);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(DictionaryCheck, HandsetKnowsEveryCommandTheScreensSend) {
  const Commands commands;
  for (const Command& c : commands.all())
    EXPECT_GE(find_command(c.name.c_str()), 0) << c.name << " is not in the station's dictionary";
}

}  // namespace
}  // namespace kr7q::sim

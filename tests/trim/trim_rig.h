#pragma once
// The trim screens on their own, against the simulated handset powered in test
// mode: keys are scripted, the screen and the frames the handset received are
// read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bench_rig.h"
#include "support/call_at.h"
#include "support/frames.h"
#include "trim/trim_data.h"

namespace kr7q::testing {

// Product types either side of "KR7Q": the first keeps trim values in one
// byte, the second (the simulated handset's own) in two.
inline constexpr const char* kOneByteType = "KR5Q-A1";
inline constexpr const char* kTwoByteType = "KR7Q-B2";

class TrimRig : public SimBenchRig {
 protected:
  // Powers the handset up with the given product type; frames from then on
  // count as sent by the screen under test.
  void up(const char* product_type = kOneByteType) {
    ASSERT_EQ(power_up(), 1);
    Bytes type(7, ' ');
    std::copy_n(product_type, std::min<size_t>(std::strlen(product_type), 7), type.begin());
    sfa_.load_send_data(type);
    ASSERT_EQ(sfa_.sfa_send("PRG_PRD_TYP", 0), 1);
    mark_ = devices_.frames_received().size();
  }

  // Frames the handset received since up() (or the last forget()); the
  // product-type queries that precede trim writes are left out unless asked for.
  std::vector<Bytes> sent(bool with_queries = false) const {
    const auto& all = devices_.frames_received();
    std::vector<Bytes> out;
    for (size_t i = mark_; i < all.size(); ++i)
      if (with_queries || all[i] != command_frame("GET_PRD_TYP")) out.push_back(all[i]);
    return out;
  }
  void forget() { mark_ = devices_.frames_received().size(); }

  // Writes one trim value straight through the link (one byte, or two for
  // the word items).
  void program(const std::string& command, const Bytes& data) {
    sfa_.load_send_data(data);
    ASSERT_EQ(sfa_.sfa_send(command.c_str(), 0), 1) << command;
  }

  int64_t in(int64_t ms) const { return clock_.now_ms() + ms; }

  TrimData trim_{bench_};
  size_t mark_ = 0;
};

}  // namespace kr7q::testing

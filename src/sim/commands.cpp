/*
 * Builds one table from the rows of four families and finds a received frame in it by a full scan.
 * Handset::handle_frame decodes each frame here, looks for the profile's faults under the returned
 * names, then passes the command on by its family.
 */
#include "sim/commands.h"

#include <cctype>
#include <utility>

namespace kr7q::sim {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void add_rows(CommandTable& table, Family family, const std::vector<CommandRow>& rows) {
  for (const CommandRow& r : rows) {
    table.push_back(Command{r.name, 0x80, r.prefix[0], std::vector<uint8_t>(r.prefix.begin() + 1, r.prefix.end()),
                            r.counts, family, r.op, r.arg});
  }
}

Commands::Commands() {
  add_test_commands(table_);
  add_memory_commands(table_);
  add_custom_commands(table_);
  add_trim_commands(table_);
}

// The count byte is only compared with the row's list, not with the frame's length;
// Handset::receive_byte has already cut the frame to count + 3 bytes. The returned command points
// into table_, so it must not outlive this object.
Decoded Commands::decode(const std::vector<uint8_t>& frame) const {
  Decoded out;
  if (frame.size() < 4) return out;
  const uint8_t channel = frame[1], count = frame[2], id = frame[3];
  size_t best = 0;
  bool found = false;
  for (const Command& c : table_) {
    if (c.channel != channel || c.id != id) continue;
    if (!c.counts.empty()) {
      bool ok = false;
      for (uint8_t n : c.counts) ok = ok || n == count;
      if (!ok) continue;
    }
    if (frame.size() < 4 + c.params.size()) continue;
    bool match = true;
    for (size_t i = 0; i < c.params.size() && match; ++i) match = frame[4 + i] == c.params[i];
    if (!match) continue;
    // The command with the most fixed parameters is the most specific one;
    // commands equally specific are aliases of each other.
    if (!found || c.params.size() > best) {
      found = true;
      best = c.params.size();
      out.command = &c;
      out.names.clear();
    }
    if (c.params.size() == best) {
      bool have = false;
      for (const std::string& n : out.names) have = have || n == c.name;
      if (!have) out.names.push_back(c.name);
    }
  }
  return out;
}

// Only the argument is raised to upper case, so table names must be written in upper case to be
// found.
bool Commands::knows(const std::string& name) const {
  const std::string u = upper(name);
  for (const Command& c : table_)
    if (c.name == u) return true;
  return false;
}

}  // namespace kr7q::sim

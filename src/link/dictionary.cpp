#include "link/dictionary.h"

#include <algorithm>
#include <cstring>

#include "platform/hex.h"

namespace kr7q {

const GSM_HH_CODE gsm_hh[kGsmHhEntries] = {
#include "link/gsm_hh_table.inc"
};

namespace {

// Command names are ASCII; folding a-z by hand keeps the scan of the whole
// dictionary (every command sent looks its name up) free of library calls.
constexpr int ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

bool same_command_name(std::string_view name, const char* command) {
  for (size_t i = 0; i < name.size(); ++i, ++command) {
    if (*command == '\0') return false;  // command ends before name
    if (ascii_upper(static_cast<unsigned char>(name[i])) != ascii_upper(static_cast<unsigned char>(*command)))
      return false;
  }
  return *command == '\0';
}

int find_command(const char* command_name) {
  if (command_name == nullptr) return -1;
  const std::string_view name(command_name);
  for (size_t i = 0; i < kGsmHhEntries; ++i) {
    // The terminator ends the scan before it is compared, so "#" is unknown.
    if (gsm_hh[i].inst[0] == '#') break;
    if (same_command_name(name, gsm_hh[i].inst)) return static_cast<int>(i);
  }
  return -1;
}

int prefix_bytes(const char* useri, uint8_t* out, int max) {
  if (useri == nullptr || out == nullptr || max <= 0) return 0;
  // Every prefix fits a frame; a longer one is cut at max.
  uint8_t bytes[256];
  const int n = parse_hex_bytes(useri, bytes, sizeof bytes);
  const int kept = n < 0 ? 0 : n < max ? n : max;
  std::copy(bytes, bytes + kept, out);
  return kept;
}

}  // namespace kr7q

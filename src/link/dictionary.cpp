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

bool same_name_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = ascii_upper(static_cast<unsigned char>(*a));
    const int cb = ascii_upper(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

}  // namespace

int find_command(const char* command_name) {
  if (command_name == nullptr) return -1;
  for (size_t i = 0; i < kGsmHhEntries; ++i) {
    // The terminator ends the scan before it is compared, so "#" is unknown.
    if (gsm_hh[i].inst[0] == '#') break;
    if (same_name_ignoring_case(command_name, gsm_hh[i].inst)) return static_cast<int>(i);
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

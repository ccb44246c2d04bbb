#include "link/dictionary.h"

#include <cstring>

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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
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
  const size_t pairs = std::strlen(useri) / 2;
  int n = 0;
  for (size_t i = 0; i < pairs && n < max; ++i, ++n) {
    out[n] = static_cast<uint8_t>(hex_digit(useri[2 * i]) * 16 + hex_digit(useri[2 * i + 1]));
  }
  return n;
}

}  // namespace kr7q

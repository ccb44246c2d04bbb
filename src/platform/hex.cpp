/*
 * Turns hexadecimal text into byte values, either one typed byte or a whole run. Both refuse bad
 * input with -1, and the run is read by read_hex_number through TextSource.
 */
#include "platform/hex.h"

namespace kr7q {

namespace {

// A string as a source of characters for read_hex_number.
struct TextSource {
  std::string_view text;
  size_t at = 0;
  int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
  void bump() { ++at; }
};

}  // namespace

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int parse_hex_byte(std::string_view text) {
  // "0x" alone is too short to lose its prefix, so it fails below at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 2) return -1;
  int v = 0;
  for (const char c : text) {
    const int d = hex_digit(static_cast<unsigned char>(c));
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

int parse_hex_bytes(std::string_view text, uint8_t* out, size_t max) {
  TextSource in{text};
  size_t n = 0;
  for (;;) {
    uint8_t b = 0;
    switch (read_hex_number(in, &b)) {
      case HexRead::kEnd: return static_cast<int>(n);
      case HexRead::kNotHex: return -1;
      case HexRead::kByte: break;
    }
    // Tested only once another value was read, so exactly max values with trailing blanks still
    // succeed.
    if (n == max) return -1;
    out[n++] = b;
  }
}

}  // namespace kr7q

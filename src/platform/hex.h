#pragma once
// Hexadecimal byte values, read by one rule wherever the station reads them
// (a command's data bytes typed for the send job, a NAK code in a handset
// profile, the frame prefixes of the command dictionary, media record files):
// the digits 0-9, A-F and a-f, at most two of them to a byte; no sign, and no
// other character is taken for a digit or skipped over.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr7q {

// The value (0 to 15) of one hexadecimal digit in either case; -1 for any
// other character (c may be a char's value, an unsigned char's, or EOF).
int hex_digit(int c);

// One byte as a person types it: one or two digits, after an optional "0x" or
// "0X" ("7", "0A", "ff", "0xFF"). Returns 0 to 255, or -1 for anything else
// (empty, "0x" alone, three digits, a sign, a blank).
int parse_hex_byte(std::string_view text);

// What read_hex_number found.
enum class HexRead {
  kByte,    // a byte value
  kEnd,     // the characters ended before a digit (only white space was left)
  kNotHex,  // the next character after any white space is not a digit
};

// White space between numbers: blank, tab, line ends, form feed.
inline bool hex_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the next byte value from a run of numbers of one or two digits,
// separated by white space or run together ("03A00700" and "3 A0 7 0" are
// both 03 A0 07 00): white space before the number is skipped, a second digit
// belongs to the number, a third begins the next one. Source has int peek()
// (the next character as 0 to 255, or -1 at the end) and void bump() (takes
// it). On kByte *out holds the value and *digits (when given) its digit count
// (1 or 2); on kNotHex the character that is not a digit is left unread.
template <class Source>
HexRead read_hex_number(Source& in, uint8_t* out, int* digits = nullptr) {
  int c = in.peek();
  while (c >= 0 && hex_blank(c)) {
    in.bump();
    c = in.peek();
  }
  if (c < 0) return HexRead::kEnd;
  int v = hex_digit(c);
  if (v < 0) return HexRead::kNotHex;
  in.bump();
  int n = 1;
  if (const int d = hex_digit(in.peek()); d >= 0) {
    v = v * 16 + d;
    in.bump();
    n = 2;
  }
  *out = static_cast<uint8_t>(v);
  if (digits != nullptr) *digits = n;
  return HexRead::kByte;
}

// All the byte values in text, in the form read_hex_number reads. Returns how
// many were written to out, or -1 (out then holds no result) when text holds
// anything but digits and white space, or more than max values.
int parse_hex_bytes(std::string_view text, uint8_t* out, size_t max);

}  // namespace kr7q

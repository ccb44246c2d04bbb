// The one reader of hexadecimal byte values: the typed form (the send job, a
// profile's NAK code) and the run of numbers (the dictionary's prefixes,
// media record files).
#include "platform/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kr7q {
namespace {

TEST(Hex, DigitsAreTheSixteenInEitherCaseAndNothingBeside) {
  const struct {
    int c;
    int value;
  } rows[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
              // the neighbours of each range, and what a char can hold besides
              {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},
              {' ', -1}, {'x', -1}, {'-', -1}, {'+', -1}, {-1, -1}, {0, -1}, {0xB0, -1}, {-80, -1}};
  for (const auto& r : rows) EXPECT_EQ(hex_digit(r.c), r.value) << r.c;
}

TEST(Hex, ATypedByteIsOneOrTwoDigitsAfterAnOptional0x) {
  const struct {
    const char* text;
    int value;
  } rows[] = {
      {"7", 0x07}, {"0A", 0x0A}, {"ff", 0xFF}, {"Ff", 0xFF}, {"00", 0}, {"0x7", 0x07}, {"0XfE", 0xFE},
      {"0x00", 0},
      // refused: no value, too many digits, a sign, blanks, other characters
      {"", -1}, {"0x", -1}, {"0X", -1}, {"x7", -1}, {"100", -1}, {"0x100", -1}, {"0x0x1", -1},
      {"-1", -1}, {"+1", -1}, {" 1", -1}, {"1 ", -1}, {"G", -1}, {"1g", -1}, {"0x-1", -1}, {"0x 1", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_hex_byte(r.text), r.value) << '"' << r.text << '"';
}

// Numbers of one or two digits, run together or separated: "03A00700" is
// 03 A0 07 00 (a third digit begins the next number); white space between
// numbers is skipped; anything else refuses the whole text.
TEST(Hex, ARunOfNumbersIsReadPairByPairOrAsSeparated) {
  const struct {
    std::string text;
    size_t max;
    int count;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"03A00700", 8, 4, {0x03, 0xA0, 0x07, 0x00}},
      {"03 A0 07 00", 8, 4, {0x03, 0xA0, 0x07, 0x00}},
      {"3 A0\n7\t0\r\n", 8, 4, {0x03, 0xA0, 0x07, 0x00}},
      {"3A0", 8, 2, {0x3A, 0x00}},
      {"008003f1", 8, 4, {0x00, 0x80, 0x03, 0xF1}},
      {"  ff  ", 8, 1, {0xFF}},
      {"", 8, 0, {}},
      {"        ", 8, 0, {}},
      {"0102", 2, 2, {0x01, 0x02}},  // exactly max
      {"010203", 2, -1, {}},         // more than max: nothing taken
      {"01 -2", 8, -1, {}},
      {"0x01", 8, -1, {}},  // no 0x in a run
      {"01,02", 8, -1, {}},
      {std::string("01\0" "02", 5), 8, -1, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE('"' + r.text + '"');
    uint8_t out[8] = {};
    const int n = parse_hex_bytes(r.text, out, r.max);
    EXPECT_EQ(n, r.count);
    if (n >= 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes);
    }
  }
}

// The stream form tells a reader where a number began and leaves the
// character that stopped it unread, so a media file's offsets are exact.
TEST(Hex, TheStreamFormCountsDigitsAndLeavesTheStopUnread) {
  struct Source {
    std::string text;
    size_t at = 0;
    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
    void bump() { ++at; }
  } in{" A07 z"};
  uint8_t b = 0;
  int digits = 0;
  ASSERT_EQ(read_hex_number(in, &b, &digits), HexRead::kByte);
  EXPECT_EQ(b, 0xA0);
  EXPECT_EQ(digits, 2);
  EXPECT_EQ(in.at, 3u);
  ASSERT_EQ(read_hex_number(in, &b, &digits), HexRead::kByte);
  EXPECT_EQ(b, 0x07);
  EXPECT_EQ(digits, 1);
  EXPECT_EQ(read_hex_number(in, &b, &digits), HexRead::kNotHex);
  EXPECT_EQ(in.at, 5u);  // at the 'z', after the blank
  in.at = 6;
  EXPECT_EQ(read_hex_number(in, &b, &digits), HexRead::kEnd);
}

}  // namespace
}  // namespace kr7q

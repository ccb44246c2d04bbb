/*
 * Checks the conversions that rewrite a handset frame in place between one-byte and two-byte trim
 * values. Table rows put a frame into a marked buffer, call one conversion through a function
 * pointer, then compare its result, the frame as its new count byte delimits it, and the bytes
 * behind it. A conversion returns the number of value bytes it leaves in the frame; a refusal
 * returns ERROR and must leave the buffer as it was.
 */
#include "link/trimdata.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kr7q::trimdata {
namespace {

using Bytes = std::vector<unsigned char>;
// The longest frame has 3 + 255 = 258 bytes, so even that one leaves two fill bytes that would
// show an overrun.
constexpr size_t kBuffer = 260;
constexpr unsigned char kFill = 0xEE;  // marks bytes no frame ever covered

// A 260-byte buffer as the link keeps it, the frame at its start.
struct Buffer {
  std::array<unsigned char, kBuffer> b;
  // The copy does not check the length: a frame may have at most kBuffer bytes.
  explicit Buffer(const Bytes& frame) {
    b.fill(kFill);
    std::copy(frame.begin(), frame.end(), b.begin());
  }
  // The length comes from the count byte plus the three bytes up to and including it, so a count
  // that was not corrected fails the comparison even when the values are right.
  Bytes frame() const { return Bytes(b.begin(), b.begin() + b[2] + 3); }
};

Bytes cat(Bytes head, const Bytes& tail, size_t times = 1) {
  for (size_t i = 0; i < times; ++i) head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

using Conversion = int (*)(unsigned char*);

struct Case {
  const char* what;
  Conversion convert;
  // The refusal table leaves `after` empty and compares with the buffer's earlier state instead.
  Bytes before, after;
  int result;
};

// Widening shifts a value left by two and stores the low byte first: C8 is 200, times 4 is 800 or
// 0320, sent as 20 03. Narrowing takes bits 2 to 9 back, so 0003 becomes 0, and an odd last FF is
// read as 00FF and gives 3F. Single frames keep an item byte after the command, so 126 values need
// count 2 + 252 = 254; groups have none, so 127 need 1 + 254 = 255.
TEST(Trimdata, ConvertsWholeFramesAndCorrectsTheCount) {
  const Case cases[] = {
      {"one value widened", TrimOneToTwoByte, {0x00, 0x80, 0x03, 0xA1, 0x15, 0xC8},
       {0x00, 0x80, 0x04, 0xA1, 0x15, 0x20, 0x03}, 2},
      {"one value 0 and 255", TrimOneToTwoByte, {0x00, 0x80, 0x04, 0xA1, 0x00, 0x00, 0xFF},
       {0x00, 0x80, 0x06, 0xA1, 0x00, 0x00, 0x00, 0xFC, 0x03}, 4},
      {"group of 15", TrimAllOneToTwoByte, cat({0x00, 0x80, 0x10, 0xA4}, {0xA1}, 15),
       cat({0x00, 0x80, 0x1F, 0xA4}, {0x84, 0x02}, 15), 30},
      {"group of 16 values in order", TrimAllOneToTwoByte,
       {0x00, 0x80, 0x11, 0xA7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 63, 64},
       {0x00, 0x80, 0x21, 0xA7, 0, 0, 4, 0, 8, 0, 12, 0, 16, 0, 20, 0, 24, 0, 28, 0,
        32, 0, 36, 0, 40, 0, 44, 0, 48, 0, 52, 0, 0xFC, 0, 0x00, 0x01}, 32},
      {"group of 80", TrimAllOneToTwoByte, cat({0x00, 0x80, 0x51, 0xA3}, {0x40}, 80),
       cat({0x00, 0x80, 0xA1, 0xA3}, {0x00, 0x01}, 80), 160},
      {"group of 127, the widest that fits", TrimAllOneToTwoByte, cat({0x00, 0x80, 0x80, 0xA3}, {0xFF}, 127),
       cat({0x00, 0x80, 0xFF, 0xA3}, {0xFC, 0x03}, 127), 254},
      {"single values, 126 fit", TrimOneToTwoByte, cat({0x00, 0x80, 0x80, 0xA1, 0x10}, {0x01}, 126),
       cat({0x00, 0x80, 0xFE, 0xA1, 0x10}, {0x04, 0x00}, 126), 252},
      {"answer narrowed", TrimTwoToOneByte, {0x00, 0x80, 0x03, 0x1A, 0x20, 0x03}, {0x00, 0x80, 0x02, 0x1A, 0xC8}, 1},
      {"bits 2 to 9 of FFFF", TrimTwoToOneByte, {0x00, 0x80, 0x03, 0x1A, 0xFF, 0xFF}, {0x00, 0x80, 0x02, 0x1A, 0xFF}, 1},
      {"03 00 drops to 0", TrimTwoToOneByte, {0x00, 0x80, 0x03, 0x1A, 0x03, 0x00}, {0x00, 0x80, 0x02, 0x1A, 0x00}, 1},
      {"odd last byte pairs with 0", TrimTwoToOneByte, {0x00, 0x80, 0x04, 0x1A, 0x20, 0x03, 0xFF},
       {0x00, 0x80, 0x03, 0x1A, 0xC8, 0x3F}, 2},
      {"widest answer narrowed", TrimTwoToOneByte, cat({0x00, 0x80, 0xFF, 0x1A}, {0x84, 0x02}, 127),
       cat({0x00, 0x80, 0x80, 0x1A}, {0xA1}, 127), 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer buf(c.before);
    EXPECT_EQ(c.convert(buf.b.data()), c.result);
    EXPECT_EQ(buf.frame(), c.after);
    // Nothing beyond the longer of the two frames is touched.
    const size_t end = std::max(c.before.size(), c.after.size());
    // A narrowed frame may leave old bytes between its new end and its former one, so the check
    // starts behind both.
    for (size_t i = end; i < kBuffer; ++i) ASSERT_EQ(buf.b[i], kFill) << i;
  }
}

TEST(Trimdata, WidenThenNarrowGivesBackEveryValue) {
  Bytes frame = {0x00, 0x80, 0x11, 0xA5};
  // Multiples of 17 run from 00, 11, 22 to FF, so both ends of the range and every half-byte value
  // pass through the shift.
  for (int v = 0; v < 16; ++v) frame.push_back(static_cast<unsigned char>(v * 17));
  Buffer buf(frame);
  ASSERT_EQ(TrimAllOneToTwoByte(buf.b.data()), 32);
  ASSERT_EQ(TrimTwoToOneByte(buf.b.data()), 16);
  EXPECT_EQ(buf.frame(), frame);
}

// The upper limits follow from the one-byte count: 127 single values would need 2 + 254 = 256, and
// a group of 128 would need 1 + 256 = 257. At the lower end a frame must hold at least one value,
// or one two-byte value when narrowing.
TEST(Trimdata, RefusesFramesItMustNotConvertAndLeavesThemAlone) {
  const Case cases[] = {
      {"single, count 2", TrimOneToTwoByte, {0x00, 0x80, 0x02, 0xA1, 0x15}, {}, ERROR},
      {"single, count 0", TrimOneToTwoByte, {0x00, 0x80, 0x00}, {}, ERROR},
      {"single, key channel", TrimOneToTwoByte, {0x00, 0x02, 0x03, 0xA1, 0x15, 0xC8}, {}, ERROR},
      {"single, 127 values would need count 256", TrimOneToTwoByte,
       cat({0x00, 0x80, 0x81, 0xA1, 0x10}, {0x01}, 127), {}, ERROR},
      {"single, count 255", TrimOneToTwoByte, cat({0x00, 0x80, 0xFF, 0xA1, 0x10}, {0x01}, 253), {}, ERROR},
      {"group, count 1", TrimAllOneToTwoByte, {0x00, 0x80, 0x01, 0xA4}, {}, ERROR},
      {"group, key channel", TrimAllOneToTwoByte, cat({0x00, 0x02, 0x10, 0xA4}, {0xA1}, 15), {}, ERROR},
      {"group, 128 values would need count 257", TrimAllOneToTwoByte,
       cat({0x00, 0x80, 0x81, 0xA3}, {0x01}, 128), {}, ERROR},
      {"group, count 255", TrimAllOneToTwoByte, cat({0x00, 0x80, 0xFF, 0xA3}, {0x01}, 254), {}, ERROR},
      {"narrow, a one-byte answer", TrimTwoToOneByte, {0x00, 0x80, 0x02, 0x1A, 0xC8}, {}, ERROR},
      {"narrow, count 0", TrimTwoToOneByte, {0x00, 0x80, 0x00}, {}, ERROR},
      {"narrow, not a handset frame", TrimTwoToOneByte, {0x00, 0x02, 0x03, 0x1A, 0x20, 0x03}, {}, ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer buf(c.before);
    // Copying the std::array takes a snapshot of all 260 bytes, so a partial conversion before the
    // refusal would be noticed.
    const auto before = buf.b;
    EXPECT_EQ(c.convert(buf.b.data()), c.result);
    EXPECT_EQ(buf.b, before);
  }
}

// The conversions get a bare pointer and no length, so the caller must provide room for growth: a
// group of 15 goes from 19 to 34 bytes.
TEST(Trimdata, NullBufferIsRefused) {
  EXPECT_EQ(TrimOneToTwoByte(nullptr), ERROR);
  EXPECT_EQ(TrimAllOneToTwoByte(nullptr), ERROR);
  EXPECT_EQ(TrimTwoToOneByte(nullptr), ERROR);
}

}  // namespace
}  // namespace kr7q::trimdata

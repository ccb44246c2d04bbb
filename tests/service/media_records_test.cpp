// The media record reader alone: how the text of a file becomes records, where
// it stops and what it says about it; and the check of a typed file name.
#include "service/media_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/frames.h"

namespace kr7q::media {
namespace {

using testing::Bytes;
using testing::hex;

// Feeds texts from memory to RecordReader and checks the records, the reason for stopping and the
// position reported, then tests Record::last() and plain_file_name() by themselves. A record is a
// length byte followed by that many bytes, and the length byte is kept as the first byte of the
// record. The table cases call next() once for each expected record and once more for the stop,
// and only then read offset() and record_no(), which describe that last call.
struct ReadCase {
  const char* what;
  std::string text;
  std::vector<Bytes> records;  // the records read, in order
  Read stop;                   // what the read after the last record gives
  int64_t offset;              // offset() then
  int record_no;               // record_no() then
  bool inside = false;         // inside_record() then (kEnd only)
};

class ReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, ReadsRecordsThenStops) {
  const ReadCase& c = GetParam();
  std::istringstream in(c.text);
  RecordReader reader(in);
  // One Record serves all the reads, so size must be set anew each time: in the one-digit case a
  // record of 4 bytes is followed by one of 3.
  Record rec;
  for (const Bytes& want : c.records) {
    ASSERT_EQ(reader.next(&rec), Read::kRecord) << "record " << reader.record_no() << " at " << reader.offset();
    EXPECT_EQ(hex(Bytes(rec.bytes, rec.bytes + rec.size)), hex(want));
  }
  EXPECT_EQ(reader.next(&rec), c.stop);
  EXPECT_EQ(reader.offset(), c.offset);
  EXPECT_EQ(reader.record_no(), c.record_no);
  if (c.stop == Read::kEnd) {
    EXPECT_EQ(reader.inside_record(), c.inside);
  }
}

// At the end of the text, offset is its full length and record_no is one past the records read.
// For a bad digit, offset is the character itself: in the second line of that case A stands at 15
// and G at 16, so 16 is expected. For a length of 0 it is where that number starts, here 10.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderCases,
    ::testing::Values(
        ReadCase{"two records with blanks", "03 A0 01 00\n03 A0 07 00\n",
                 {{0x03, 0xA0, 0x01, 0x00}, {0x03, 0xA0, 0x07, 0x00}}, Read::kEnd, 24, 3},
        ReadCase{"no separators", "03A0010003a00700", {{0x03, 0xA0, 0x01, 0x00}, {0x03, 0xA0, 0x07, 0x00}},
                 Read::kEnd, 16, 3},
        ReadCase{"one-digit numbers, tabs, CR LF and form feeds", "3\tA0 1\r\n0\f\v2 ec 7\r\n",
                 {{0x03, 0xA0, 0x01, 0x00}, {0x02, 0xEC, 0x07}}, Read::kEnd, 19, 3},
        ReadCase{"three digits are two numbers", "2 ABC", {{0x02, 0xAB, 0x0C}}, Read::kEnd, 5, 2},
        ReadCase{"a file that ends inside a record", "03 A0 01 00 03 A0", {{0x03, 0xA0, 0x01, 0x00}},
                 Read::kEnd, 17, 2, true},
        ReadCase{"an empty file", "", {}, Read::kEnd, 0, 1},
        ReadCase{"only white space", " \n\n\t ", {}, Read::kEnd, 5, 1},
        ReadCase{"a bad hex digit", "03 A0 01 00\n03 AG 07 00", {{0x03, 0xA0, 0x01, 0x00}}, Read::kNotHex, 16, 2},
        ReadCase{"a sign is no number", "-3 A0 07 00", {}, Read::kNotHex, 0, 1},
        ReadCase{"0x is no prefix", "03 0xA0", {}, Read::kNotHex, 4, 1},
        ReadCase{"a length of 0", "02 A0 01\n 00 A0", {{0x02, 0xA0, 0x01}}, Read::kEmptyRecord, 10, 2}),
    [](const ::testing::TestParamInfo<ReadCase>& i) {
      // Test names may hold only letters, digits and underscores, so the blanks and hyphens of the
      // description are replaced.
      std::string n = i.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Long runs of blanks ask the caller's stop check every kStopEvery
// characters, before and inside a record; a check that says stop ends the
// reading there.
TEST(MediaReader, BlankRunsAskTheStopCheck) {
  // Four full intervals and 10 blanks over: the check is due four times, and the rest is too short
  // for a fifth.
  const std::string blanks(RecordReader::kStopEvery * 4 + 10, ' ');
  struct Case {
    std::string text;
    int stop_at;    // the call that says stop; 0: none does
    Read result;
    int calls;
    int64_t offset;
  } cases[] = {
      {blanks + "03 A0 07 00", 0, Read::kRecord, 4, 0},
      {blanks + "03 A0 07 00", 2, Read::kStopped, 2, 2 * RecordReader::kStopEvery},
      {"03" + blanks + "A0 07 00", 1, Read::kStopped, 1, 2 + RecordReader::kStopEvery},
      {"03 A0 07 00", 0, Read::kRecord, 0, 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    int calls = 0;
    // Counts before comparing, so the first call is 1 and a stop_at of 0 never matches. In the
    // third case the stop falls at 2 plus one interval, which shows that the two digits before the
    // blanks are not counted.
    RecordReader reader(in, [&] { return ++calls == c.stop_at; });
    Record rec;
    EXPECT_EQ(reader.next(&rec), c.result);
    EXPECT_EQ(calls, c.calls);
    // The offset is compared only after a stop; the 0 in the other rows is not checked.
    if (c.result == Read::kStopped) {
      EXPECT_EQ(reader.offset(), c.offset);
    }
  }
}

// The length byte counts as the first byte, so the third is bytes[2]. A 7 in fourth place, as in
// 03 A0 01 07, does not mark the last record.
TEST(MediaRecord, LastIsTheThirdByteSeven) {
  struct {
    Bytes bytes;
    bool last;
  } cases[] = {
      {{0x03, 0xA0, 0x07, 0x00}, true}, {{0x02, 0xEC, 0x07}, true}, {{0x03, 0xA0, 0x01, 0x07}, false},
      {{0x01, 0x07}, false},  // no third byte
  };
  for (const auto& c : cases) {
    Record r;
    std::copy(c.bytes.begin(), c.bytes.end(), r.bytes);
    // The size matters as much as the bytes: with 01 07 it is 2, and last() must not take bytes[2]
    // into account.
    r.size = static_cast<int>(c.bytes.size());
    EXPECT_EQ(r.last(), c.last) << hex(c.bytes);
  }
}

// A length of FF announces 255 more bytes, so the whole record takes 256, one more than a byte can
// count.
TEST(MediaRecord, LongestRecordIsRead) {
  std::string text = "FF";
  // Byte i is written as the single digit i % 16, which makes the final byte 15 and shows that the
  // reader got to the end.
  for (int i = 1; i <= 255; ++i) text += " " + std::string(1, "0123456789ABCDEF"[i % 16]);
  std::istringstream in(text);
  RecordReader reader(in);
  Record rec;
  ASSERT_EQ(reader.next(&rec), Read::kRecord);
  EXPECT_EQ(rec.size, 256);
  EXPECT_EQ(rec.bytes[255], 255 % 16);
}

// A name has one to eight characters, each an ASCII letter, a digit, - or _. A dot is refused even
// inside a name, so an extension cannot be typed, and separators, drive colons, blanks and
// wildcards are refused as well.
TEST(MediaFileName, OnlyPlainNamesAreTaken) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"BOX", true},       {"box", true},      {"A-1_b", true},  {"ABCDEFGH", true},
      {"", false},         {"ABCDEFGHI", false}, {"A/B", false}, {"A\\B", false},
      {"C:X", false},      {"..", false},      {"A..B", false},  {"A.B", false},
      {"A B", false},      {" AB", false},     {"A*", false},    {"A\x7F", false},
      {"\xE9t\xE9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.name), c.ok) << '"' << c.name << '"';
}

}  // namespace
}  // namespace kr7q::media

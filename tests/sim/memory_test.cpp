// What the handset answers in test mode: identity, stored data read back,
// trim values in both forms, the media block.
#include <string>

#include "wire.h"

namespace kr7q::sim::testing {
namespace {

// Every test here starts with a default handset already in test mode. Most of them write something
// with one command, expect an ACK, and fetch it again with a second command through data_of(),
// because the ACK alone does not show that the value was stored.
class TestMode : public Wire {
 protected:
  void SetUp() override {
    build();
    start(7);
  }
  // The data of the one answer to a command (fails the test when the reply is
  // not an answer).
  Bytes data_of(const Bytes& command) {
    // The answer code 1A stands at index 3, after 00 80 and the count, so the size is checked
    // before it is looked at. On a NAK, silence or several frames the test is marked as failed but
    // runs on, and the caller gets empty data to compare.
    const auto frames = split_frames(exchange(command));
    if (frames.size() != 1 || frames[0].size() < 4 || frames[0][3] != 0x1A) {
      ADD_FAILURE() << "no single answer to the command";
      return {};
    }
    return Bytes(frames[0].begin() + 4, frames[0].end());
  }
  static std::string text(const Bytes& data, size_t from, size_t width) {
    std::string s;
    // The text ends at the first zero byte, after width characters or at the end of the data,
    // whichever comes first. Data that is too short therefore gives a shorter string and a failed
    // comparison, not a read past the end.
    for (size_t i = from; i < data.size() && i < from + width && data[i] != 0; ++i) s.push_back(static_cast<char>(data[i]));
    return s;
  }
  void power_cycle() {
    // The lines are dropped and raised again on the same simulated handset. build() must not be
    // called here: the point is to see what the existing handset's memory still holds after the
    // power was off.
    port_->set_dtr(false);
    port_->set_rts(false);
    start(7);
  }
};

TEST_F(TestMode, IdentityReadsGiveTheProfileTexts) {
  const Bytes ver = data_of({0x00, 0x80, 0x02, 0x94, 0x00});
  // The version is one text of 16 characters without separators, cut here by position into fields
  // of 6, 2, 2 and 6 characters.
  EXPECT_EQ(text(ver, 0, 6), "KR7Q01");
  EXPECT_EQ(text(ver, 6, 2), "23");
  EXPECT_EQ(text(ver, 8, 2), "07");
  EXPECT_EQ(text(ver, 10, 6), "R0150B");
  EXPECT_EQ(text(data_of({0x00, 0x80, 0x01, 0x90}), 0, 15), profile_.imei);
  EXPECT_EQ(text(data_of({0x00, 0x80, 0x02, 0x92, 0x01}), 0, 15), profile_.product_number_1);
  EXPECT_EQ(text(data_of({0x00, 0x80, 0x02, 0x92, 0x02}), 0, 15), profile_.product_number_2);
  std::string info;
  // The station info is read one character per command, from places 1 to 13. The size is asserted
  // before d[0] is used, and places 0 and 14, just outside the range, are refused below.
  for (uint8_t i = 1; i <= 13; ++i) {
    const Bytes d = data_of({0x00, 0x80, 0x02, 0x96, i});
    ASSERT_EQ(d.size(), 1u);
    info.push_back(static_cast<char>(d[0]));
  }
  EXPECT_EQ(info, profile_.station_info);
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0x96, 0x00}), nak_frame(0x01));
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0x96, 0x0E}), nak_frame(0x01));
}

TEST_F(TestMode, UnknownCommandsGetNakZeroAndKeysNoReply) {
  // NAK code 00 means that the command code itself is unknown, while 01 refuses the data of a
  // known command.
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xFE}), nak_frame(0x00));
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xA0, 0x0F}), nak_frame(0x01)) << "GSM groups have no PL20";
  // The second byte is 02 instead of 80 in this frame, and the handset must answer it with neither
  // an ACK nor a NAK.
  EXPECT_TRUE(exchange({0x00, 0x02, 0x01, 0x25}).empty());
}

struct ReadBack {
  const char* what;
  Bytes write;
  Bytes read;
  Bytes data;  // what the read answers after the write
};

TEST_F(TestMode, WhatIsProgrammedReadsBack) {
  // All rows run on one handset, in order, so each HKD row uses an action number of its own: 4, 2,
  // 3 and 9. E4 writes all three bytes of an action, while E1, E2 and E3 write only the first,
  // second or third, and the zeros in those rows show that the other two were left alone. The
  // product type is written as 7 bytes but read as 16, filled up with zeros.
  const ReadBack cases[] = {
      {"lock condition", {0x00, 0x80, 0x06, 0x99, 1, 9, 8, 7, 6}, {0x00, 0x80, 0x01, 0x98}, {1, 9, 8, 7, 6}},
      {"error flag on", {0x00, 0x80, 0x02, 0xB1, 0x01}, {0x00, 0x80, 0x01, 0xB0}, {1}},
      {"error flag off", {0x00, 0x80, 0x02, 0xB1, 0x00}, {0x00, 0x80, 0x01, 0xB0}, {0}},
      {"call limit", {0x00, 0x80, 0x02, 0xD6, 0x0A}, {0x00, 0x80, 0x01, 0xD5}, {0x0A}},
      {"ULPD status", {0x00, 0x80, 0x02, 0xB6, 0x00}, {0x00, 0x80, 0x01, 0xB5}, {0}},
      {"charge mode", {0x00, 0x80, 0x02, 0xC8, 0x01}, {0x00, 0x80, 0x01, 0xC9}, {1}},
      {"product type", {0x00, 0x80, 0x08, 0x89, 'A', 'B', '1', '2', ' ', ' ', ' '},
       {0x00, 0x80, 0x01, 0x88},
       {'A', 'B', '1', '2', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"mobile variant", {0x00, 0x80, 0x0B, 0xCB, 4, 0, 0, 0, 0, 0xFF, 0x00, 0x0F, 3, 0x55},
       {0x00, 0x80, 0x01, 0xCC},
       {4, 0, 0, 0, 0, 0xFF, 0x00, 0x0F, 3, 0x55}},
      {"HKD status", {0x00, 0x80, 0x05, 0xE4, 4, 3, 0x2C, 1}, {0x00, 0x80, 0x02, 0xE0, 4}, {3, 0x2C, 1}},
      {"HKD source", {0x00, 0x80, 0x03, 0xE1, 2, 4}, {0x00, 0x80, 0x02, 0xE0, 2}, {4, 0, 0}},
      {"HKD entry", {0x00, 0x80, 0x03, 0xE2, 3, 0xFE}, {0x00, 0x80, 0x02, 0xE0, 3}, {0, 0xFE, 0}},
      {"HKD state", {0x00, 0x80, 0x03, 0xE3, 9, 1}, {0x00, 0x80, 0x02, 0xE0, 9}, {0, 0, 1}},
      {"rate entry", {0x00, 0x80, 0x08, 0x8B, 49, '2', '3', '4', '1', '5', 0x85},
       {0x00, 0x80, 0x02, 0x8A, 49},
       {'2', '3', '4', '1', '5', 0x85}},
  };
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exchange(c.write), kAck);
    EXPECT_EQ(data_of(c.read), c.data);
  }
}

TEST_F(TestMode, PhoneBookEntryReadsBackAtTheOffsetsTheStationUses) {
  // The count 0x28 is 40: the command code, the location, 16 characters of tag, the length, the
  // number type and 20 bytes of digits. With the three bytes in front of it the frame is 43 bytes
  // long.
  Bytes write{0x00, 0x80, 0x28, 0xE5, 3};
  const std::string tag = "SERVICE DESK    ";
  write.insert(write.end(), tag.begin(), tag.end());
  write.push_back(4);     // dial string length
  write.push_back(0x91);  // international
  // Only the first four digit bytes are used, '0' to '3', to match the length of 4 given above.
  // The other 16 are filled with FF.
  for (int i = 0; i < 20; ++i) write.push_back(i < 4 ? static_cast<uint8_t>('0' + i) : 0xFF);
  ASSERT_EQ(write.size(), 43u);
  EXPECT_EQ(exchange(write), kAck);

  const Bytes reply = exchange({0x00, 0x80, 0x02, 0xE6, 3});
  ASSERT_EQ(reply.size(), 43u);
  // One byte comes between the answer code at index 3 and the entry, so the tag takes indexes 5 to
  // 20, the length 21, the number type 22 and the digits start at 23. The empty entry below is
  // recognised by FF at index 20, the last byte of its tag.
  EXPECT_EQ(std::string(reply.begin() + 5, reply.begin() + 21), tag);
  EXPECT_EQ(reply[21], 4);
  EXPECT_EQ(reply[22], 0x91);
  EXPECT_EQ(std::string(reply.begin() + 23, reply.begin() + 27), "0123");
  // A location never written reads as empty.
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xE6, 5})[20], 0xFF);
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xE6, 7}), nak_frame(0x01));
}

TEST_F(TestMode, MemoryOutlivesPowerOffAndEraseBlanksUserData) {
  EXPECT_EQ(exchange({0x00, 0x80, 0x06, 0x99, 1, 4, 3, 2, 1}), kAck);
  EXPECT_EQ(exchange({0x00, 0x80, 0x08, 0x8B, 7, '2', '6', '2', '0', '1', 0x07}), kAck);
  // Neither value was followed by a save command, so this shows that user data is kept at once,
  // unlike the trim values, which need SAVE_TRIM_DATA.
  power_cycle();
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0x98}), (Bytes{1, 4, 3, 2, 1}));
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xC5}), kAck);  // MEM_ERASE
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0x98}), (Bytes{0, 0, 0, 0, 0}));
  // An erased rate entry is five blanks and a zero, not six zeros.
  EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0x8A, 7}), (Bytes{' ', ' ', ' ', ' ', ' ', 0}));
}

TEST_F(TestMode, ClockKeepsRunningFromTheProgrammedTimeAcrossTheCentury) {
  // 1999-12-31 23:59:59, the month carrying the 19xx marker.
  EXPECT_EQ(exchange({0x00, 0x80, 0x07, 0xDB, 0x99, 0x92, 0x31, 0x23, 0x59, 0x59}), kAck);
  // The digits are BCD, two to a byte. The marker adds 0x80 to the month, so December 19xx is 0x12
  // + 0x80 = 0x92.
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0xDA}), (Bytes{0x99, 0x92, 0x31, 0x23, 0x59, 0x59}));
  clock_.advance(2000);
  // Two seconds after 23:59:59 it is 00:00:01 on 1 January 2000. The year reads 00 and the month
  // plain 01, because the marker must go when the century changes.
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0xDA}), (Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x01}));
  EXPECT_EQ(exchange({0x00, 0x80, 0x07, 0xDB, 0x24, 0x13, 0x01, 0x00, 0x00, 0x00}), nak_frame(0x01))
      << "month 13";
  EXPECT_EQ(exchange({0x00, 0x80, 0x07, 0xDB, 0x24, 0x03, 0x1A, 0x00, 0x00, 0x00}), nak_frame(0x01))
      << "not BCD";
}

TEST_F(TestMode, GaugingPassesWithUlpdOnAndFailsWithItOff) {
  // ULPD is not programmed first, so this counts on a new handset having it on. The 20 that was
  // sent comes back in the second byte, after the 1 for a pass. With ULPD off all three bytes are
  // zero.
  EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0xB7, 20}), (Bytes{1, 20, 0}));
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xB6, 0x00}), kAck);  // PRG_ULPD_STATUS off
  EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0xB7, 20}), (Bytes{0, 0, 0}));
}

TEST_F(TestMode, RangeChecksRefuseWithDataOutOfRange) {
  // HKD action 10 and rate location 50 are one past the last accepted ones:
  // WhatIsProgrammedReadsBack uses action 9 and location 49 with success.
  const Bytes refused[] = {
      {0x00, 0x80, 0x02, 0xB6, 0x02},              // ULPD status 2
      {0x00, 0x80, 0x02, 0xC8, 0x05},              // charge mode 5
      {0x00, 0x80, 0x02, 0xE0, 0x0A},              // HKD action 10
      {0x00, 0x80, 0x02, 0x8A, 50},                // rate location 50
      {0x00, 0x80, 0x04, 0xD1, 0x02, 0x00, 0x01},  // DAC selector 2
  };
  for (const Bytes& f : refused) EXPECT_EQ(exchange(f), nak_frame(0x01));
}

// --- trim values -----------------------------------------------------------

class Trims : public TestMode {
 protected:
  // Left empty on purpose: the form of the trim values depends on the product type, which has to
  // be in the profile before build(). Each test therefore calls start_with() itself, and nothing
  // is built or powered until it does.
  void SetUp() override {}
  void start_with(const std::string& product_type) {
    profile_.product_type = product_type;
    build();
    start(7);
  }
};

TEST_F(Trims, OneByteFormForProductTypesBeforeKR7Q) {
  start_with("KR5Q-A1");
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0x15, 0xC8}), kAck);  // PRG_TD_MPL10_G 200
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xA0, 0x15}), answer_frame({0xC8}));
}

TEST_F(Trims, TwoByteFormForProductTypesAfterKR7Q) {
  start_with("KR7Q-B2");
  // 200 x 4 is 800, or 0x0320, sent with the low byte first as 20 03. The same power level is the
  // single byte C8 in the test above.
  EXPECT_EQ(exchange({0x00, 0x80, 0x04, 0xA1, 0x15, 0x20, 0x03}), kAck);  // 200 x 4
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xA0, 0x15}), answer_frame({0x20, 0x03}));
}

TEST_F(Trims, TheFormFollowsAReprogrammedProductType) {
  start_with("KR5Q-A1");
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0x41, 0x64}), kAck);  // LPL1_D 100
  EXPECT_EQ(exchange({0x00, 0x80, 0x08, 0x89, 'K', 'R', '7', 'Q', '-', 'C', '1'}), kAck);
  // One trim value is seen in both forms: written as 0x64 (100) while the type is KR5Q, it reads
  // as 400, or 0x0190, once the type is KR7Q. A change of type must therefore convert the value
  // and not just return its old byte with a second one added.
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0xA0, 0x41}), answer_frame({0x90, 0x01}));  // 400
}

TEST_F(Trims, ValuesOtherThanPowerLevelsKeepTheirOwnSize) {
  start_with("KR7Q-B2");
  // The handset is of a type with two-byte power levels, yet IOFT_G and COMPO still take one byte.
  // Two-byte values go low byte first and are not multiplied by 4: D2 04 is 0x04D2, or 1234, on
  // the way in and out.
  const ReadBack cases[] = {
      {"BATHI, two bytes", {0x00, 0x80, 0x04, 0xA1, 0xD1, 0xD2, 0x04}, {0x00, 0x80, 0x02, 0xA0, 0xD1}, {0xD2, 0x04}},
      {"RTC, two bytes", {0x00, 0x80, 0x04, 0xA1, 0xE1, 0x00, 0x80}, {0x00, 0x80, 0x02, 0xA0, 0xE1}, {0x00, 0x80}},
      {"IOFT_G, one byte", {0x00, 0x80, 0x03, 0xA1, 0x80, 0xC8}, {0x00, 0x80, 0x02, 0xA0, 0x80}, {0xC8}},
      {"COMPO shares TIMEO's item", {0x00, 0x80, 0x03, 0xA1, 0xD6, 0x2C}, {0x00, 0x80, 0x02, 0xA0, 0xD6}, {0x2C}},
  };
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exchange(c.write), kAck);
    EXPECT_EQ(data_of(c.read), c.data);
  }
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0xD1, 0x05}), nak_frame(0x01)) << "BATHI needs two bytes";
}

TEST_F(Trims, GroupProgrammingInBothForms) {
  start_with("KR7Q-B2");
  // PRG_TD_LPL_G widened: 15 values as pairs, 34 bytes in all.
  Bytes wide{0x00, 0x80, 0x1F, 0xA4};
  // 161 x 4 is 644, or 0x0284, low byte first. The count 0x1F is 31: the command code and 15
  // pairs.
  for (int i = 0; i < 15; ++i) wide.insert(wide.end(), {0x84, 0x02});  // 161 x 4
  ASSERT_EQ(wide.size(), 34u);
  EXPECT_EQ(exchange(wide), kAck);
  for (uint8_t item = 0x00; item <= 0x0E; ++item)
    EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0xA0, item}), (Bytes{0x84, 0x02})) << int{item};

  // PRG_TD_APL_D in the one-byte form: 80 values, groups B, L, M, H, T.
  Bytes all{0x00, 0x80, 0x51, 0xA3};
  // Each value equals its place in the list, so a shifted or swapped group shows up in the read.
  // The values fill items 0x30 to 0x7F in order, which puts 79 into the last one. The count 0x51
  // is 81, the command code and 80 single bytes. The handset is a KR7Q type, so what was written
  // in one byte is read back in two: 79 x 4 is 316, or 0x013C.
  for (int i = 0; i < 80; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(exchange(all), kAck);
  EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0xA0, 0x30}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(data_of({0x00, 0x80, 0x02, 0xA0, 0x7F}), (Bytes{0x3C, 0x01}));  // 79 x 4
}

TEST_F(Trims, DefaultsRestoreAndOnlySavedValuesSurvivePowerOff) {
  start_with("KR5Q-A1");
  const Bytes read{0x00, 0x80, 0x02, 0xA0, 0x10};  // MPL5_G, factory value 161
  EXPECT_EQ(data_of(read), (Bytes{161}));
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0x10, 0x07}), kAck);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xA2}), kAck);  // PRG_TD_DEF
  EXPECT_EQ(data_of(read), (Bytes{161}));

  // The value 07 has to be written anew before each step, because PRG_TD_DEF and then the
  // power-off each bring back 161. Only the last round sends SAVE_TRIM_DATA before the power goes
  // off.
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0x10, 0x07}), kAck);
  power_cycle();
  EXPECT_EQ(data_of(read), (Bytes{161})) << "not saved: lost at power-off";

  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA1, 0x10, 0x07}), kAck);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xAE}), kAck);  // SAVE_TRIM_DATA
  power_cycle();
  EXPECT_EQ(data_of(read), (Bytes{0x07}));
}

// --- media block -------------------------------------------------------------

TEST_F(TestMode, MediaBlockLoadedByRecordsAndBlanked) {
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xEB}), kAck);  // BLANK_MEDIA
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0xEA}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(text(data_of({0x00, 0x80, 0x01, 0xED}), 0, 8), "");

  EXPECT_EQ(exchange({0x00, 0x80, 0x06, 0xEC, 0x01, 'P', 'K', '0', '7'}), kAck);  // identity
  EXPECT_EQ(exchange({0x00, 0x80, 0x05, 0xEC, 0x02, 0xFF, 0x35, 0x12}), kAck);
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xEC, 0x07, 0x02}), kAck);  // last record
  // The sum is 255 + 53 + 18 + 2 = 328, or 0x0148, low byte first. The characters of the identity
  // record are not part of it, but the data byte of the last record is.
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0xEA}), (Bytes{0x48, 0x01}));  // 0xFF + 0x35 + 0x12 + 0x02
  EXPECT_EQ(text(data_of({0x00, 0x80, 0x01, 0xED}), 0, 8), "PK07");

  // A new load after a complete block replaces it; records may carry A0.
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA0, 0x01, 0x00}), kAck);
  // A0 with a count of 2 reads a trim value; here the count is 3, and the frame is taken as a
  // media record.
  EXPECT_EQ(exchange({0x00, 0x80, 0x03, 0xA0, 0x07, 0x10}), kAck);
  // The sum is only the 0x10 of the new block. Had it run on from the old one, it would be 0x0158.
  EXPECT_EQ(data_of({0x00, 0x80, 0x01, 0xEA}), (Bytes{0x10, 0x00}));
}

}  // namespace
}  // namespace kr7q::sim::testing

// Trim writes through the link: the product type asked before every write
// that depends on the form, the value coded for the form it gives, and a
// failed question keeping the write back.
#include "trimcode/trim_write.h"

#include <gtest/gtest.h>

#include <cstring>

#include "link/sfa_fixture.h"

namespace kr7q::testing {
namespace {

// The third byte counts the bytes after it, here only the command 0x88. The trim frames expected
// below are built the same way: 03 for A1 15 C8, 04 for A1 15 20 03.
const Bytes kQuery = {0x00, 0x80, 0x01, 0x88};

// An empty text still gives an answer frame, only without a payload. That differs from the empty
// reply that stands for no answer in the failure test.
Bytes answer(const std::string& text) { return answer_frame(Bytes(text.begin(), text.end())); }

std::vector<std::string> hex_frames(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const Bytes& f : frames) out.push_back(hex(f));
  return out;
}

class TrimWriteTest : public SfaTest {
 protected:
  void SetUp() override { open_directly(); }
  void product_type(const std::string& type) { serial_.reply_to(kQuery, answer(type), 5, -1); }
  // Frames in the order sent, so the question, when one is asked, is at index 0 and the trim frame
  // follows it.
  std::vector<std::string> wire() const { return hex_frames(serial_.frames()); }
};

// The form follows from comparing the type as text: KR5Q-A1 and the empty type sort below KR7Q and
// keep one byte, 200 = C8. From KR7Q upwards the level is multiplied by four and sent low byte
// first: 200 * 4 = 800 = 0x0320, so 20 03.
TEST_F(TrimWriteTest, PowerLevelFormFollowsTheProductType) {
  struct {
    const char* what;
    std::string type;
    std::string frame;
  } const cases[] = {
      {"older handset", "KR5Q-A1", "00 80 03 A1 15 C8"},
      {"empty answer", "", "00 80 03 A1 15 C8"},
      {"type KR7Q itself sorts after the bare name", "KR7Q", "00 80 04 A1 15 20 03"},
      {"newer handset", "KR7Q-B2", "00 80 04 A1 15 20 03"},
      {"later letters", "KR9", "00 80 04 A1 15 20 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, so the frames compared below are this case's two and no others.
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    serial.reply_to(kQuery, answer(c.type), 5);
    serial.reply_to({0xA1, 0x15}, kAck, 5);  // either form of the trim frame
    EXPECT_EQ(write_typed_trim(sfa, "PRG_TD_MPL10_G", TrimKind::kPowerLevel, 200), 1);
    EXPECT_EQ(hex_frames(serial.frames()), (std::vector<std::string>{hex(kQuery), c.frame}));
  }
}

// Values whose coding is the same in both forms go out without the question.
TEST_F(TrimWriteTest, OtherKindsAreNotPrecededByTheQuestion) {
  // The question is scripted although it must not be asked; a stray one would then be answered and
  // show up as an extra frame in the comparison.
  product_type("KR7Q-B2");
  serial_.reply_to({0xA1, 0xD1}, kAck);
  serial_.reply_to({0xA1, 0xE2}, kAck);
  EXPECT_EQ(write_typed_trim(sfa_, "PRG_TD_BATHI", TrimKind::kWord, -999), 1);
  EXPECT_EQ(write_typed_trim(sfa_, "PRG_TD_LCDC", TrimKind::kByte, 300), 1);
  // A word goes out low byte first: -999 is 0xFC19, sent as 19 FC. A byte keeps only the low eight
  // bits: 300 is 0x12C, sent as 2C.
  EXPECT_EQ(wire(), (std::vector<std::string>{"00 80 04 A1 D1 19 FC", "00 80 03 A1 E2 2C"}));
}

TEST_F(TrimWriteTest, QueryLinesComeBeforeTheTrimFrame) {
  product_type("KR7Q-B2");
  serial_.reply_to({0x00, 0x80, 0x04, 0xA1, 0x15, 0x20, 0x03}, kAck);
  ASSERT_EQ(write_typed_trim(sfa_, "PRG_TD_MPL10_G", TrimKind::kPowerLevel, 200), 1);
  EXPECT_EQ(event_lines(), (std::vector<std::string>{"GET_PRD_TYP", "PRG_TD_MPL10_G"}));
  EXPECT_EQ(log_lines().front(), "# SEND DATA: 00800188");
}

TEST_F(TrimWriteTest, LeftoverBytesOfAnEarlierAnswerAreNotPartOfTheType) {
  // An earlier, longer answer left "KR7Q-B2" behind; this handset's answer is
  // empty, so its values stay one byte each.
  serial_.send_after(0, answer("KR7Q-B2"));
  ASSERT_EQ(sfa_.sfa_recv(1), 1);
  product_type("");
  serial_.reply_to({0xA1, 0x15, 0xC8}, kAck);
  EXPECT_EQ(write_typed_trim(sfa_, "PRG_TD_MPL10_G", TrimKind::kPowerLevel, 200), 1);
  EXPECT_EQ(wire().back(), "00 80 03 A1 15 C8");
}

TEST_F(TrimWriteTest, GroupOfFifteenWidensToThirtyFourBytes) {
  product_type("KR7Q");
  const Bytes levels(15, 0xA1);
  // The length 1F is 31: the command A4 and 15 levels of two bytes. Each level 0xA1 is 161, times
  // four 644 = 0x0284, so 84 02. With the three bytes before the command that makes 34.
  std::string want = "00 80 1F A4";
  for (int i = 0; i < 15; ++i) want += " 84 02";
  serial_.reply_to({0x00, 0x80, 0x1F, 0xA4}, kAck);
  EXPECT_EQ(write_trim_levels(sfa_, "PRG_TD_LPL_G", levels), 1);
  ASSERT_EQ(serial_.frames().size(), 2u);
  EXPECT_EQ(wire()[1], want);
  EXPECT_EQ(serial_.frames()[1].size(), 34u);
}

TEST_F(TrimWriteTest, FailedProductTypeQueryKeepsTheTrimFrameBack) {
  struct {
    const char* what;
    Bytes reply;
    int result;
  } const cases[] = {
      {"nak", {0x00, 0x80, 0x02, 0x1F, 0x02}, 0},
      {"no answer", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    serial.reply_to(kQuery, c.reply, 5, -1);
    // Both cases write to the same log and expect the same two lines, hence a mark before each
    // case's writes.
    mark();
    EXPECT_EQ(write_typed_trim(sfa, "PRG_TD_MPL10_G", TrimKind::kPowerLevel, 200), c.result);
    EXPECT_EQ(write_trim_levels(sfa, "PRG_TD_APL_G", Bytes(45, 1)), c.result);
    // Each write asks for itself, so a failed question is not remembered, and neither an A1 nor an
    // A4 frame follows it.
    EXPECT_EQ(hex_frames(serial.frames()), (std::vector<std::string>{hex(kQuery), hex(kQuery)}));
    EXPECT_TRUE(logged("SFA:PRG_TD_MPL10_G NOT SENT : PRODUCT TYPE NOT READ"));
    EXPECT_TRUE(logged("SFA:PRG_TD_APL_G NOT SENT : PRODUCT TYPE NOT READ"));
  }
}

}  // namespace
}  // namespace kr7q::testing

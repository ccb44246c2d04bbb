// Faults a profile gives the handset, as the station meets them on the line.
#include "wire.h"

namespace kr7q::sim::testing {
namespace {

// Each test fills in profile_ before build(), then either calls power_on() alone to watch the
// start-up, or start(7) to bring the handset into test mode and send it commands. Frames are
// written out whole: 00 80, the count of bytes that follow, the command code and its data.
class Faults : public Wire {};

TEST_F(Faults, SilentHandsetNeverSendsAnything) {
  profile_.startup = Startup::kSilent;
  build();
  power_on();
  EXPECT_TRUE(read_for(15000).empty());
  EXPECT_TRUE(exchange({0x00, 0x80, 0x01, 0x5C}, 5000).empty());
}

TEST_F(Faults, FirstFrameIsAPowerOnStatus) {
  for (int status : {1, 3, 12}) {
    SCOPED_TRACE(status);
    profile_.startup = Startup::kStatus;
    profile_.startup_status = status;
    build();
    power_on();
    // The count of 3 covers the report code 20, the byte 08 and the status itself, so status 12
    // arrives as 0x0C.
    EXPECT_EQ(read_for(15000), (Bytes{0x00, 0x80, 0x03, 0x20, 0x08, static_cast<uint8_t>(status)}));
    port_.reset();
  }
}

TEST_F(Faults, FirstFrameIsSomethingElse) {
  profile_.startup = Startup::kWrong;
  build();
  power_on();
  const auto frames = frames_for(15000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0], kStartup);
  EXPECT_NE(frames[0][3], 0x20) << "not a status report either";
}

TEST_F(Faults, NakWithTheGivenCodeUnderAnyOfTheCommandsNames) {
  profile_.nak["GET_IMEI"] = 0x02;
  // Names are matched without regard to case or alias, so this entry must act on code 88.
  profile_.nak["get_prod_type"] = 0x0D;  // alias of GET_PRD_TYP: the same frame
  build();
  start(7);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0x90}), nak_frame(0x02));
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0x88}), nak_frame(0x0D));
  // 20 bytes are four of header and 16 of data, so a NAK, which is far shorter, cannot pass here.
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0x92, 0x01}).size(), 20u) << "others still answered";
}

TEST_F(Faults, NoAnswerLeavesTheCommandUnansweredAndUndone) {
  profile_.no_answer.insert("PRG_CALL_LIMIT");
  profile_.no_answer.insert("DMY_SIM_ENA");
  build();
  start(7);
  EXPECT_TRUE(exchange({0x00, 0x80, 0x02, 0xD6, 0x03}, 10000).empty());
  // Reading the limit back tells a dropped command from one that was carried out silently: it
  // still holds 10, not the 3 just sent.
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xD5}), answer_frame({10})) << "the limit was not written";
  EXPECT_TRUE(exchange({0x00, 0x80, 0x02, 0xB2, 0x01}, 10000).empty());
}

TEST_F(Faults, NoAnswerToTermTestMeansNoSecondStartupFrame) {
  profile_.no_answer.insert("TERM_TEST");
  build();
  start(7);
  EXPECT_TRUE(exchange({0x00, 0x80, 0x01, 0x23}, 10000).empty());
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kTest);
}

TEST_F(Faults, NakOnTermTestKeepsTheHandsetInTestMode) {
  profile_.nak["TERM_TEST"] = 0x0B;
  build();
  start(7);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0x23}, 5000), nak_frame(0x0B));
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kTest);
}

TEST_F(Faults, GarbageBeforeEveryAnswerNeverHoldsAStartByte) {
  profile_.garbage = 7;
  build();
  start(7);
  for (int i = 0; i < 20; ++i) {
    const Bytes got = exchange({0x00, 0x80, 0x02, 0x72, 0x05});
    // Seven bytes of garbage and the four of the ACK. A 0x00 among the garbage would look like the
    // start of a frame, and the real one behind it would be misread.
    ASSERT_EQ(got.size(), 11u);
    for (int k = 0; k < 7; ++k) EXPECT_NE(got[k], 0x00);
    EXPECT_EQ(Bytes(got.begin() + 7, got.end()), kAck);
  }
}

TEST_F(Faults, GarbageIsTheSameInEveryRun) {
  profile_.garbage = 5;
  auto run = [this] {
    build();
    start(7);
    const Bytes got = exchange({0x00, 0x80, 0x01, 0x60});
    port_.reset();
    return got;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(Faults, ThinkTimeDelaysEveryReply) {
  profile_.think_ms = 800;
  build();
  start(7);
  send({0x00, 0x80, 0x01, 0x60});  // INIT
  // The reply starts at 800 ms and its four bytes need 0.76 ms on the line, so nothing is in at
  // 799 ms and the whole ACK is in at 801 ms.
  EXPECT_TRUE(read_for(799).empty());
  EXPECT_EQ(read_for(2), kAck);
}

}  // namespace
}  // namespace kr7q::sim::testing

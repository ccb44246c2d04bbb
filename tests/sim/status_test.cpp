// Status reports in test and normal mode, and the states keys lead to.
#include "wire.h"

namespace kr7q::sim::testing {
namespace {

class Status : public Wire {
 protected:
  void SetUp() override {
    profile_.status_ms = 3000;
    build();
  }
  // Sub-codes of the status reports among frames.
  static std::vector<int> states(const std::vector<Bytes>& frames) {
    std::vector<int> s;
    for (const Bytes& f : frames)
      if (f.size() == 6 && f[2] == 0x03 && f[3] == 0x20) s.push_back(f[4]);
    return s;
  }
  void key(uint8_t code) {
    send({0x00, 0x02, 0x01, code});
    clock_.advance(50);
    send({0x00, 0x02, 0x01, static_cast<uint8_t>(code + 0x40)});
  }
};

TEST_F(Status, TestModeReportsOnlyAfterTheStatusScreenIsEnabled) {
  start(7);
  EXPECT_TRUE(read_for(10000).empty());
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xD9}), kAck);  // ENAB_TI_SCR
  const auto reports = states(frames_for(9100));
  EXPECT_EQ(reports, (std::vector<int>{7, 7, 7}));
}

TEST_F(Status, NormalModeCallByKeys) {
  start(8);
  EXPECT_EQ(states(frames_for(1000)), std::vector<int>{7});
  key(0x25);  // 5
  key(0x21);  // 1
  key(0x34);  // SEND
  EXPECT_EQ(states(frames_for(100)), std::vector<int>{9});
  key(0x36);  // END
  EXPECT_EQ(states(frames_for(100)), std::vector<int>{7});
  key(0x34);  // SEND again: the last number is dialled again
  EXPECT_EQ(states(frames_for(100)), std::vector<int>{9});
}

TEST_F(Status, SendWithNothingToDialStaysIdle) {
  start(8);
  frames_for(1000);
  key(0x34);
  EXPECT_TRUE(states(frames_for(100)).empty());
  EXPECT_EQ(sim_->handset().state(), 7);
}

TEST_F(Status, IncomingCallsComeNowAndThenAndCanBeAnswered) {
  start(8);
  // Within a few minutes of idling a call comes in.
  bool incoming = false;
  for (int i = 0; i < 100 && !incoming; ++i) {
    for (int s : states(frames_for(3000))) incoming = incoming || s == 8;
  }
  ASSERT_TRUE(incoming);
  key(0x34);  // SEND answers it
  EXPECT_EQ(states(frames_for(100)), std::vector<int>{9});
  key(0x36);
  EXPECT_EQ(states(frames_for(100)), std::vector<int>{7});
}

TEST_F(Status, ReportsNeverSplitAnAnswer) {
  start(7);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0xD9}), kAck);
  // Ask for the software version (21 bytes, 4 ms on the line) so that the
  // report falls due while the answer is going out.
  clock_.advance(3000 - 100 - 7);
  send({0x00, 0x80, 0x02, 0x94, 0x00});
  const auto frames = frames_for(100);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][3], 0x1A);
  EXPECT_EQ(frames[0].size(), 21u);
  EXPECT_EQ(frames[1][3], 0x20);
  EXPECT_EQ(frames[1].size(), 6u);
}

TEST(StatusOff, NoPeriodicReportsWithStatusMsZero) {
  FakeClock clock;
  Profile p;
  p.status_ms = 0;
  SimDevices sim(clock, p);
  auto port = sim.open(1, nullptr);
  port->set_dtr(true);
  port->set_rts(true);
  clock.advance(p.boot_ms + 10);
  while (port->bytes_waiting()) port->read_byte();
  for (uint8_t b : Bytes{0x00, 0x80, 0x01, 0x52}) port->write_byte(b);
  clock.advance(60000);
  EXPECT_EQ(port->bytes_waiting(), 6) << "only the first report after start-up";
}

}  // namespace
}  // namespace kr7q::sim::testing

// Power lines, start-up frame, the three ways of answering it, and the port.
#include "wire.h"

namespace kr7q::sim::testing {
namespace {

// SetUp() builds the handset but leaves it without power, so that each test can move the lines
// itself. DTR is the main supply and RTS the ignition.
class Power : public Wire {
 protected:
  void SetUp() override { build(); }
};

TEST_F(Power, StartsOnlyWithSupplyAndIgnitionAndSendsStartupAfterBootDelay) {
  EXPECT_FALSE(sim_->dtr());
  EXPECT_FALSE(sim_->rts());
  port_->set_dtr(true);
  EXPECT_TRUE(read_for(10000).empty()) << "MAIN SUPPLY alone must not start the handset";
  port_->set_rts(true);
  // The boot delay counts from the ignition, not from the supply, which has already been on for
  // ten seconds here.
  EXPECT_TRUE(read_for(profile_.boot_ms - 1).empty());
  EXPECT_EQ(read_for(2), kStartup);
  EXPECT_TRUE(sim_->powered());
}

TEST_F(Power, StartupBytesArriveAtTheLineRate) {
  power_on();
  // 4 bytes of 11 bits at 57600 baud take 0.76 ms: none is in at the end of
  // the boot delay, all four a millisecond later.
  clock_.advance(profile_.boot_ms);
  EXPECT_EQ(port_->bytes_waiting(), 0);
  clock_.advance(1);
  EXPECT_EQ(port_->bytes_waiting(), 4);
}

TEST_F(Power, SupplyOffSwitchesOffAtOnceAndDropsWhatWasOnItsWay) {
  start(7);
  send({0x00, 0x80, 0x02, 0x94, 0x00});  // GET_SW_VER: a 21-byte answer
  // One millisecond carries about five bytes at this line rate, and the answer needs about 4 ms
  // for its 21. The supply thus goes off in the middle of the frame.
  clock_.advance(profile_.think_ms + 1);  // part of it is on the line
  const int before = port_->bytes_waiting();
  EXPECT_GT(before, 0);
  EXPECT_LT(before, 21);
  port_->set_dtr(false);
  EXPECT_FALSE(sim_->powered());
  // Bytes that had already arrived stay readable; those still on the line are gone.
  EXPECT_EQ(read_for(1000).size(), static_cast<size_t>(before));
  // Back on: a fresh start, waiting for the station's answer again.
  port_->set_dtr(true);
  // Only the supply was switched. The ignition stayed on all the time, so the return of the supply
  // alone is enough for a new start.
  EXPECT_EQ(read_for(profile_.boot_ms + 10), kStartup);
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kAwaitAnswer);
}

TEST_F(Power, IgnitionDroppedDuringBootAbandonsTheStart) {
  power_on();
  clock_.advance(profile_.boot_ms / 2);
  // Until the boot delay is over the ignition has to stay on. After the start-up frame it may go
  // off, as the next test shows.
  port_->set_rts(false);
  EXPECT_TRUE(read_for(5000).empty());
}

TEST_F(Power, IgnitionOffAfterTheStartKeepsItRunningUntilSupplyOff) {
  start(7);
  port_->set_rts(false);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0x60}), kAck);
  port_->set_dtr(false);
  EXPECT_TRUE(exchange({0x00, 0x80, 0x01, 0x60}).empty());
}

TEST_F(Power, CommandBeforeStartupIsAnsweredMustWaitForTheAnswer) {
  power_on();
  ASSERT_EQ(read_for(profile_.boot_ms + 10), kStartup);
  EXPECT_EQ(exchange({0x00, 0x80, 0x01, 0x90}), nak_frame(0x0B));  // GET_IMEI too early
}

TEST_F(Power, TestModeAnswersCommands) {
  start(7);
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kTest);
  EXPECT_EQ(exchange({0x00, 0x80, 0x02, 0x72, 0x05}), kAck);  // SET_PL5
  // Test mode reports nothing until the status screen is enabled.
  EXPECT_TRUE(read_for(20000).empty());
}

TEST_F(Power, NormalModeReportsIdleSoon) {
  start(8);
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kNormal);
  EXPECT_FALSE(sim_->handset().dummy_sim());
  const auto frames = frames_for(1000);
  ASSERT_EQ(frames.size(), 1u);
  // Only the first five bytes are compared; the count of 3 leaves one more, whose value does not
  // matter here.
  EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 5), (Bytes{0x00, 0x80, 0x03, 0x20, 0x07}));
}

TEST_F(Power, SoftSimModeRestartsIntoNormalModeWithTheDummySim) {
  start(9);
  EXPECT_EQ(sim_->handset().phase(), Handset::Phase::kNormal);
  EXPECT_TRUE(sim_->handset().dummy_sim());
  // The way to the dummy SIM leads through test mode: 5C answers the first start-up frame, B2 01
  // enables the SIM, 23 ends test mode and so causes a second start-up frame, and 52 answers that
  // one.
  const std::vector<Bytes> sent{{0x00, 0x80, 0x01, 0x5C},
                                {0x00, 0x80, 0x02, 0xB2, 0x01},
                                {0x00, 0x80, 0x01, 0x23},
                                {0x00, 0x80, 0x01, 0x52}};
  EXPECT_EQ(sim_->frames_received(), sent);
}

TEST_F(Power, TermTestIsNotAcknowledgedItsAnswerIsTheNewStartupFrame) {
  start(7);
  send({0x00, 0x80, 0x01, 0x23});
  EXPECT_TRUE(read_for(profile_.boot_ms - 1).empty());
  EXPECT_EQ(read_for(10), kStartup);
}

TEST(SimPort, SecondOpenIsRefusedWhileTheFirstIsOpen) {
  FakeClock clock;
  SimDevices sim(clock);
  std::vector<std::string> notes;
  auto note = [&](const std::string& s) { notes.push_back(s); };
  auto first = sim.open(2, note);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(sim.port_open());
  // A refused open gives no port and reports the reason once through the callback. The first port
  // is not disturbed.
  EXPECT_EQ(sim.open(2, note), nullptr);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("already in use"), std::string::npos) << notes[0];

  first->set_dtr(true);
  first->set_rts(true);
  // Closing drops both lines and with them the handset's power. A second close also returns 0 and
  // changes nothing.
  EXPECT_EQ(first->close(), 0);
  EXPECT_FALSE(sim.dtr());
  EXPECT_FALSE(sim.rts());
  EXPECT_FALSE(sim.powered());
  EXPECT_EQ(first->close(), 0);
  EXPECT_FALSE(first->set_dtr(true)) << "a closed port drives nothing";
  EXPECT_FALSE(sim.dtr());
  EXPECT_NE(sim.open(2, note), nullptr) << "free again after close";
}

TEST(SimPort, PortOutlivingTheAdapterIsHarmless) {
  FakeClock clock;
  auto sim = std::make_unique<SimDevices>(clock);
  auto port = sim->open(1, nullptr);
  // The port is still held after its adapter is gone, so each call must cope without it: lines are
  // not driven, writes go nowhere and reads find nothing.
  sim.reset();
  EXPECT_FALSE(port->set_dtr(true));
  port->write_byte(0x00);
  EXPECT_EQ(port->bytes_waiting(), 0);
  EXPECT_EQ(port->read_byte(), -1);
  EXPECT_EQ(port->close(), 0);
}

TEST(SimPort, ReceiverResynchronisesOnNoiseAndZeroCount) {
  FakeClock clock;
  SimDevices sim(clock);
  auto port = sim.open(1, nullptr);
  // The 05 is no start byte and is skipped. 00 80 00 would be a frame with a count of zero, so it
  // is dropped, but its last 00 must be kept as a possible start byte: together with 80 01 10 it
  // makes the one valid frame.
  for (uint8_t b : Bytes{0x05, 0x00, 0x80, 0x00, 0x80, 0x01, 0x10}) port->write_byte(b);
  ASSERT_EQ(sim.frames_received().size(), 1u);
  EXPECT_EQ(sim.frames_received()[0], kAck);
}

}  // namespace
}  // namespace kr7q::sim::testing

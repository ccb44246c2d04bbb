// Item commands against a scripted handset: what goes out for each class of
// item, what the status field shows for each kind of reply, and the measured
// values taken from the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testset/zambro_rig.h"

namespace kr7q {
namespace {

using testing::answer_frame;
using testing::Bytes;
using testing::command_frame;
using testing::kAck;
using testing::nak_frame;

constexpr unsigned kEnter = 13, kDown = 0x5000;
// Positions in the item grid, passed both to item() and to zambro_command_send(), so they have to
// follow the order of the item table.
constexpr int kInit = 0, kChgChGsm = 1, kChgChDcs = 2, kPowerLevel = 3, kTxData = 4, kRssi = 5;
constexpr int kTestMode = 22, kSimStatus = 23, kChecksum = 24;

// An empty answer makes reply() script nothing, so the command meets silence and ends as a
// time-out (ack 2).
const Bytes kNoReply = {};

// The link is opened before each test, and replies must be scripted before the command that needs
// them goes out. Sent frames, pane lines and item state carry over from case to case within one
// test, so later cases also see what earlier ones left behind.
class ItemCommandTest : public testing::ZambroRig {
 protected:
  void SetUp() override { open_link(); }

  void reply(const Bytes& sent, const Bytes& answer, int times = 1) {
    if (!answer.empty()) devices_.reply_to(sent, answer, 5, times);
  }
  std::vector<Bytes> sent() const { return devices_.frames(); }
  // Compares whole frames, data bytes included, so the same command with other data is not
  // counted.
  int count_sent(const Bytes& frame) const {
    int n = 0;
    for (const Bytes& f : devices_.frames()) n += f == frame;
    return n;
  }
};

TEST_F(ItemCommandTest, ChannelGoesOutAsLittleEndianData) {
  const struct {
    int no;
    long value;
    Bytes data;
  } cases[] = {
      {kChgChDcs, 698, {0xBA, 0x02}},
      {kChgChDcs, 885, {0x75, 0x03}},
      {kChgChGsm, 1, {0x01, 0x00}},
  };
  for (const auto& c : cases) {
    const Bytes frame = command_frame("CHG_CH", c.data);
    reply(frame, kAck);
    item(c.no).value = c.value;
    z_.zambro_command_send(c.no);
    EXPECT_EQ(sent().back(), frame) << c.value;
    EXPECT_EQ(item(c.no).ack, 1);
  }
  // Both channel items share one command name, and each send adds its own pane line, hence three
  // equal lines.
  EXPECT_EQ(pane(), (std::vector<std::string>{"CHG_CH", "CHG_CH", "CHG_CH", "", ""}));
}

TEST_F(ItemCommandTest, OptionItemsSendTheCommandOfTheirValue) {
  const struct {
    int no;
    long value;
    std::vector<std::pair<const char*, Bytes>> exchange;  // command sent, reply
    int ack;
    const char* status;
  } cases[] = {
      {kPowerLevel, 20, {{"SET_PL_OFF", kAck}}, 1, "ACK "},
      {kPowerLevel, 5, {{"SET_PL5", nak_frame(0x01)}}, 0, "NACK"},
      {kInit, 0, {{"INIT", kNoReply}}, 2, "T.O "},
      // A transmit pattern is followed by the PA gate; only the pattern's result counts.
      {kTxData, 3, {{"TX_DAT_NR", nak_frame(0x02)}, {"CONTRL_PA_GATE_ON", kAck}}, 0, "NACK"},
      {kTxData, 0, {{"TX_DAT_OFF", kAck}, {"CONTRL_PA_GATE_ON", nak_frame(0x02)}}, 1, "ACK "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exchange.front().first);
    // The frame list keeps growing over the cases; only what follows this mark belongs to the
    // current one.
    const size_t before = sent().size();
    std::vector<Bytes> expected;
    for (const auto& [name, answer] : c.exchange) {
      expected.push_back(command_frame(name));
      reply(expected.back(), answer);
    }
    item(c.no).value = c.value;
    z_.zambro_command_send(c.no);
    z_.PrintItem(&item(c.no));
    const std::vector<Bytes> all = sent();
    // Comparing the whole tail checks the order too, and that nothing extra went out: the PA gate
    // must follow even a refused pattern.
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()), expected);
    EXPECT_EQ(item(c.no).ack, c.ack);
    EXPECT_EQ(status_text(c.no), c.status);
    EXPECT_TRUE(pane_has(c.exchange.front().first));
  }
}

// The RSSI byte counts half-dB steps up from -110 dBm: 96 gives 96 / 2 - 110 = -62.0. A checksum
// is shown as four hex digits with leading zeros kept. The refused checksum and SIM cases come
// after successful ones, so they also prove that an old reading does not stay on show.
TEST_F(ItemCommandTest, MeasuringItemsShowWhatTheHandsetAnswered) {
  const struct {
    int no;
    long value;
    const char* command;
    Bytes answer;
    int ack;
    const char* status;
  } cases[] = {
      {kRssi, 1, "MEAS_RSSI", answer_frame({96}), 1, " -62.0"},
      {kRssi, 1, "MEAS_RSSI", answer_frame({0}), 1, "-110.0"},
      {kRssi, 1, "MEAS_RSSI", answer_frame({221}), 1, "   0.5"},
      {kRssi, 1, "MEAS_RSSI", answer_frame({222}), 1, "------"},  // 1.0 dBm: no measurement
      {kRssi, 1, "MEAS_RSSI", nak_frame(0x02), 0, "------"},     // a refusal is no reading
      {kChecksum, 1, "GET_CHK_S_01", answer_frame({0x1F, 0xA0}), 1, "1FA0  "},
      {kChecksum, 2, "GET_CHK_S_02", nak_frame(0x02), 0, "------"},
      {kChecksum, 0, "GET_CHK_S_00", answer_frame({0x00, 0x0b}), 1, "000B  "},
      {kSimStatus, 0, "GET_SIM_STAT", answer_frame({1}), 1, "DETECT"},
      {kSimStatus, 0, "GET_SIM_STAT", answer_frame({0}), 1, "NO SIM"},
      {kSimStatus, 0, "GET_SIM_STAT", nak_frame(0x00), 0, "------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.status);
    const Bytes frame = command_frame(c.command);
    reply(frame, c.answer);
    item(c.no).value = c.value;
    z_.zambro_command_send(c.no);
    z_.PrintItem(&item(c.no));
    EXPECT_EQ(sent().back(), frame);
    // The command result and the reading are separate: answer 222 is acknowledged with ack 1, yet
    // the field shows dashes.
    EXPECT_EQ(item(c.no).ack, c.ack);
    EXPECT_EQ(status_text(c.no), c.status);
    EXPECT_TRUE(pane_has(c.command));
  }
}

TEST_F(ItemCommandTest, TestModeItemEndsTestModeAndAnswersTheRestart) {
  const Bytes term = command_frame("TERM_TEST");
  // The answer here is a start-up report instead of an ACK; it has to count as success and be
  // answered with a frame of its own.
  devices_.reply_to(term, {0x00, 0x80, 0x01, 0x5A}, 500);
  z_.zambro_command_send(kTestMode);
  EXPECT_EQ(sent(), (std::vector<Bytes>{term, command_frame("NORM_MODE_ACK_7Q")}));
  EXPECT_EQ(item(kTestMode).ack, 1);
  EXPECT_EQ(pane(), (std::vector<std::string>(5, "")));
}

TEST_F(ItemCommandTest, ContinuousRssiRunsUntilAKeyAndLeavesTheKey) {
  const Bytes meas = command_frame("MEAS_RSSI");
  reply(meas, answer_frame({100}), -1);
  keys_.at(clock_.now_ms() + 300, 'x');
  item(kRssi).value = 0;
  z_.zambro_command_send(kRssi);

  EXPECT_GT(count_sent(meas), 3);
  // Equal totals mean the loop sent nothing but the measuring command.
  EXPECT_EQ(sent().size(), static_cast<size_t>(count_sent(meas)));
  EXPECT_EQ(item(kRssi).ack, 1);
  // No PrintItem() call comes before this, so the text can only have been drawn by the loop
  // itself.
  EXPECT_EQ(status_text(kRssi), " -60.0") << "the reading is drawn as it comes";
  EXPECT_EQ(keys_.queued(), 1u) << "the key that ended it is left waiting";
  EXPECT_EQ(pane(), (std::vector<std::string>(5, "")));
}

TEST_F(ItemCommandTest, ContinuousRssiWithAKeyAlreadyWaitingSendsNothing) {
  keys_.at(clock_.now_ms(), 'x');
  // Moves time past the key's stamp, so the key is already due when the command starts.
  clock_.advance(1);
  item(kRssi).value = 0;
  // The old result and reading act as marks: both must survive, since no measurement takes place.
  item(kRssi).ack = 2;
  z_.rssi_data = -80.0f;
  z_.zambro_command_send(kRssi);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(item(kRssi).ack, 2);
  EXPECT_EQ(z_.rssi_data, -80.0f);
}

TEST_F(ItemCommandTest, ContinuousRssiDoesNotHammerARefusingHandset) {
  const Bytes meas = command_frame("MEAS_RSSI");
  reply(meas, nak_frame(0x02), -1);
  keys_.at(clock_.now_ms() + 3000, 'x');
  item(kRssi).value = 0;
  z_.zambro_command_send(kRssi);
  EXPECT_LE(count_sent(meas), 5) << "about one try a second";
  // The lower bound matters as well: a refusal slows the loop down but must not end it, only the
  // key does.
  EXPECT_GE(count_sent(meas), 2);
  EXPECT_EQ(item(kRssi).ack, 0);
  z_.PrintItem(&item(kRssi));
  EXPECT_EQ(status_text(kRssi), "------");
}

// Enter sends the current item; keys typed meanwhile are dropped rather than
// acting on the grid afterwards.
TEST_F(ItemCommandTest, KeysTypedWhileACommandRunsAreDropped) {
  // The reply comes later than the key below, so Down arrives while the command is still waiting.
  devices_.reply_to(command_frame("INIT"), kAck, 2000);
  keys_.at(clock_.now_ms() + 1000, kDown);
  const unsigned enter = kEnter;
  z_.zambro_mode(&enter);
  EXPECT_EQ(keys_.queued(), 0u);
  // Had Down been kept and acted on, the current item would now be 1.
  EXPECT_EQ(z_.k_no, kInit);
  EXPECT_EQ(status_text(kInit), "ACK ");
}

}  // namespace
}  // namespace kr7q

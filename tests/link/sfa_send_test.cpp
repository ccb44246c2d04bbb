// Building and sending command frames: dictionary frames, prefix runs,
// frames of data the caller coded, key presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "link/sfa_fixture.h"
#include "support/call_at.h"

namespace kr7q::testing {
namespace {

const Bytes kQuery = {0x00, 0x80, 0x01, 0x88};

Bytes answer(const std::string& text) { return answer_frame(Bytes(text.begin(), text.end())); }

std::vector<std::string> hex_frames(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const Bytes& f : frames) out.push_back(hex(f));
  return out;
}

class SfaSendTest : public SfaTest {
 protected:
  void SetUp() override { open_directly(); }
  // The handset answers the product-type query with `type`.
  void product_type(const std::string& type) { serial_.reply_to(kQuery, answer(type), 5, -1); }
  std::vector<std::string> wire() const { return hex_frames(serial_.frames()); }
};

TEST_F(SfaSendTest, FramesOnTheWire) {
  struct {
    const char* name;
    Bytes data;
    int mode;
    std::string wire;
  } const cases[] = {
      {"SET_PL5", {}, 1, "00 80 02 72 05"},
      {"set_pl5", {}, 1, "00 80 02 72 05"},                // names are blind to case
      {"GET_HW_REV", {0x99}, 1, "00 80 01 85"},            // the data byte is built but not sent
      {"TEST_MODE_ACK", {0x5C}, 1, "00 80 01 5C"},
      {"KEY_M_SEND", {}, 0, "00 02 01 34"},
      {"PRG_TD_IOFT_G", {0x40}, 1, "00 80 03 A1 80 40"},  // item 0x80: no product-type query
      // The count byte comes from the buffer; a record that happens to start
      // like a trim group is sent as it is, with no product-type query.
      {"PRG_MEDIA", {0x03, 0xA4, 0x10, 0x20}, 1, "00 80 03 A4 10 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    sfa.load_send_data(c.data);
    EXPECT_EQ(sfa.sfa_send(c.name, c.mode), 1);
    EXPECT_EQ(hex(serial.written_bytes()), c.wire);
    EXPECT_EQ(serial.drains(), 1);
  }
}

TEST_F(SfaSendTest, LogsTheFrameAfterItWentOut) {
  sfa_.load_send_data(Bytes{0xC8});
  serial_.reply_to({0x00, 0x80, 0x03, 0xA1, 0x80, 0xC8}, kAck);
  EXPECT_EQ(sfa_.sfa_send("PRG_TD_IOFT_G", 0), 1);
  const std::vector<std::string> want = {
      "# SEND DATA  0 : 00", "# SEND DATA  1 : 80", "# SEND DATA  2 : 03",
      "# SEND DATA  3 : A1", "# SEND DATA  4 : 80", "# SEND DATA  5 : C8",
      "PRG_TD_IOFT_G"};
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), want);
}

// With the log on an exchange costs two writes: the frame's entries, in the
// file before the reply is awaited, and the reply's, once it is whole.
TEST_F(SfaSendTest, AnExchangeIsLoggedInTwoWritesTheFrameBeforeTheWait) {
  serial_.reply_to(command_frame("MEAS_RSSI"), {0x00, 0x80, 0x02, 0x1A, 0x2C}, 1000);
  std::vector<std::string> while_waiting;
  testing::CallAt look(clock_, clock_.now_ms() + 500, [&] { while_waiting = log_lines(); });
  const int64_t before = log_.writes();
  EXPECT_EQ(sfa_.sfa_send("MEAS_RSSI", 0), 1);
  EXPECT_EQ(log_.writes() - before, 2);
  EXPECT_EQ(while_waiting, (std::vector<std::string>{"# SEND DATA  0 : 00", "# SEND DATA  1 : 80",
                                                     "# SEND DATA  2 : 01", "# SEND DATA  3 : 71", "MEAS_RSSI"}));
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[5], "                    # RECV DATA: 00   ");
  EXPECT_EQ(lines[10], "# RECV STATUS: 01");
}

TEST_F(SfaSendTest, RefusesWithoutLinkModeOrName) {
  sfa_.set_link_state(1, -1);
  EXPECT_EQ(sfa_.sfa_send("SET_PL5", 0), 0);
  EXPECT_EQ(sfa_.sfa_n_send("SET_PL5", 0, -1), 0);
  sfa_.set_link_state(0, 0);
  EXPECT_EQ(sfa_.sfa_send("SET_PL5", 0), 0);
  EXPECT_TRUE(log_lines().empty());
  sfa_.set_link_state(1, 0);
  EXPECT_EQ(sfa_.sfa_send("NO_SUCH_CMD", 0), 0);
  EXPECT_EQ(sfa_.sfa_n_send("NO_SUCH_CMD", 0, 3), 0);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"SFA:COMMAND UNKNOWN : NO_SUCH_CMD",
                                                   "SFA:COMMAND UNKNOWN : NO_SUCH_CMD"}));
  EXPECT_TRUE(serial_.written().empty());
}

TEST_F(SfaSendTest, AcknowledgementResults) {
  struct {
    const char* what;
    Bytes reply;
    int result;
  } const cases[] = {
      {"ack", kAck, 1},
      {"nak", {0x00, 0x80, 0x02, 0x1F, 0x01}, 0},
      {"silence", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    serial.reply_to({0x00, 0x80, 0x02, 0x72, 0x05}, c.reply, 20);
    EXPECT_EQ(sfa.sfa_send("SET_PL5", 0), c.result);
  }
}

TEST_F(SfaSendTest, NothingAwaitedLeavesTheAnswerWaiting) {
  // mode 1 on a command with an answer, and a command without one.
  serial_.reply_to({0x00, 0x80, 0x02, 0x72, 0x05}, kAck, 0);
  EXPECT_EQ(sfa_.sfa_send("SET_PL5", 1), 1);
  serial_.reply_to({0x00, 0x02, 0x01, 0x34}, kAck, 0);
  EXPECT_EQ(sfa_.sfa_send("KEY_M_SEND", 0), 1);
  clock_.advance(0);
  EXPECT_EQ(serial_.bytes_waiting(), 8u);
  EXPECT_EQ(elapsed(), 0);
}

TEST_F(SfaSendTest, LeavingTestModeWaitsForTheStartUpFrame) {
  struct {
    const char* what;
    const char* name;
    Bytes line;
    int result;
    int64_t ends_ms;
    bool fail_line;
  } const cases[] = {
      {"start-up frame after 1 s", "TERM_TEST", kStartup, 1, 1000, false},
      {"no start-up frame", "TERM_TEST", {}, 400, 4000, true},
      {"only a power status", "TERM_TEST", {0x00, 0x80, 0x03, 0x20, 0x08, 0x05}, 3005, 4000, true},
      {"lower case does not wait", "term_test", {}, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    Rig rig(clock, log_, true);
    auto& [serial, sfa] = rig;
    serial.reply_to({0x00, 0x80, 0x01, 0x23}, c.line, 1000);
    mark();
    EXPECT_EQ(sfa.sfa_send(c.name, 1), c.result);
    EXPECT_EQ(clock.elapsed_ms(), c.ends_ms);
    EXPECT_EQ(logged("FAIL_INIT_ACK"), c.fail_line);
  }
}

TEST_F(SfaSendTest, PrefixRunSendsTheCallersCount) {
  // PRG_MEDIA's prefix is 00 80; the count byte comes first in the data.
  const uint8_t rec[] = {0x04, 0xC0, 0x01, 0x02, 0x03};
  sfa_.load_send_data(rec);
  serial_.reply_to({0x00, 0x80, 0x04, 0xC0, 0x01, 0x02, 0x03}, kAck);
  EXPECT_EQ(sfa_.sfa_n_send("PRG_MEDIA", 0, 4), 1);
  EXPECT_EQ(hex(serial_.written_bytes()), "00 80 04 C0 01 02 03");
  const std::vector<std::string> want = {"# SEND DATA: 0080",   "# SEND DATA  0 : 04", "# SEND DATA  1 : C0",
                                         "# SEND DATA  2 : 01", "# SEND DATA  3 : 02", "# SEND DATA  4 : 03",
                                         "PRG_MEDIA"};
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), want);
}

TEST_F(SfaSendTest, PrefixRunLongerThanTheBufferIsRefused) {
  EXPECT_EQ(sfa_.sfa_n_send("PRG_MEDIA", 1, 259), 1);  // the whole buffer
  EXPECT_EQ(serial_.written().size(), 262u);
  const size_t before = serial_.written().size();
  mark();
  EXPECT_EQ(sfa_.sfa_n_send("PRG_MEDIA", 1, 260), 0);
  EXPECT_EQ(serial_.written().size(), before);
  EXPECT_EQ(log_lines().size(), 1u);
}

// ---------------------------------------------------------------------------
// Frames the caller coded itself.

// The link sends what the dictionary and the caller give: a trim frame is not
// widened behind the caller's back, and no product type is asked for.
TEST_F(SfaSendTest, ATrimFrameGoesOutAsGiven) {
  product_type("KR7Q-B2");
  sfa_.load_send_data(Bytes{200});
  serial_.reply_to({0xA1, 0x15}, kAck);
  EXPECT_EQ(sfa_.sfa_send("PRG_TD_MPL10_G", 0), 1);
  sfa_.load_send_data(Bytes(15, 0xA1));
  EXPECT_EQ(sfa_.sfa_send("PRG_TD_LPL_G", 1), 1);
  EXPECT_EQ(wire(), (std::vector<std::string>{"00 80 03 A1 15 C8", "00 80 10 A4" + [] {
                                                std::string s;
                                                for (int i = 0; i < 15; ++i) s += " A1";
                                                return s;
                                              }()}));
}

// sfa_send_data: the dictionary's prefix with the count byte for the data given.
TEST_F(SfaSendTest, CodedDataSetsTheCountByte) {
  std::string lpl = "00 80 1F A4";
  for (int i = 0; i < 15; ++i) lpl += " 84 02";
  struct {
    const char* command;
    Bytes data;
    std::string frame;
  } const cases[] = {
      {"PRG_TD_MPL10_G", {0xC8}, "00 80 03 A1 15 C8"},
      {"PRG_TD_MPL10_G", {0x20, 0x03}, "00 80 04 A1 15 20 03"},
      {"PRG_TD_BATHI", {0x19, 0xFC}, "00 80 04 A1 D1 19 FC"},
      {"PRG_TD_DEF", {}, "00 80 01 A2"},
      {"PRG_TD_LPL_G", [] {
         Bytes b;
         for (int i = 0; i < 15; ++i) b.insert(b.end(), {0x84, 0x02});
         return b;
       }(), lpl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    EXPECT_EQ(sfa.sfa_send_data(c.command, c.data.data(), static_cast<int>(c.data.size()), 1), 1);
    EXPECT_EQ(hex_frames(serial.frames()), std::vector<std::string>{c.frame});
  }
  // The 160 bytes of all DCS levels in the two-byte form fit (count A1); a
  // frame whose count would pass 255 is refused unsent.
  EXPECT_EQ(sfa_.sfa_send_data("PRG_TD_APL_D", Bytes(160, 1).data(), 160, 1), 1);
  ASSERT_EQ(serial_.frames().size(), 1u);
  EXPECT_EQ(serial_.frames()[0][2], 0xA1);
  EXPECT_EQ(serial_.frames()[0].size(), 164u);
  mark();
  EXPECT_EQ(sfa_.sfa_send_data("PRG_TD_APL_D", Bytes(255, 1).data(), 255, 1), 0);
  EXPECT_EQ(serial_.frames().size(), 1u);
  EXPECT_TRUE(logged("SFA:PRG_TD_APL_D NOT SENT : 255 DATA BYTES DO NOT FIT IN ONE FRAME"));
}

// ---------------------------------------------------------------------------
// Key presses.

TEST_F(SfaSendTest, KeyPressAndRelease) {
  EXPECT_EQ(sfa_.sfa_send_key("SEND"), 1);
  EXPECT_EQ(wire(), (std::vector<std::string>{"00 02 01 34", "00 02 01 74"}));
  EXPECT_EQ(serial_.written()[4].at_ms - serial_.written()[0].at_ms, 50);
  EXPECT_EQ(elapsed(), 60);
}

TEST_F(SfaSendTest, UnknownKeySendsNothingAndStillPauses) {
  EXPECT_EQ(sfa_.sfa_send_key("NOKEY"), -1);
  EXPECT_TRUE(serial_.written().empty());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"SFA:COMMAND UNKNOWN : KEY_M_NOKEY"});
  EXPECT_EQ(elapsed(), 10);
}

}  // namespace
}  // namespace kr7q::testing

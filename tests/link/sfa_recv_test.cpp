// The frame receiver, the acknowledgement and start-up waits, status polling.
#include <gtest/gtest.h>

#include "link/sfa_fixture.h"

namespace kr7q::testing {
namespace {

// Joins pieces into one run of bytes with no gap, so that a script can put garbage or a second
// frame directly against a frame.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds start byte 0, channel, count and then count fill bytes, 3 + count in all. The count must
// fit in a byte; 255 gives the longest frame, 258 bytes.
Bytes frame_of(uint8_t channel, int count, uint8_t fill) {
  Bytes f = {0x00, channel, static_cast<uint8_t>(count)};
  f.insert(f.end(), static_cast<size_t>(count), fill);
  return f;
}

class SfaRecvTest : public SfaTest {};

struct RecvCase {
  const char* what;
  Bytes line;
  int result;
  Bytes frame;      // expected start of the receive buffer when result is 1
  size_t left = 0;  // bytes still waiting afterwards
};

TEST_F(SfaRecvTest, CutsTheLineIntoFrames) {
  const Bytes longest = frame_of(0x80, 255, 0xEE);
  const RecvCase cases[] = {
      {"ack", kAck, 1, kAck},
      {"garbage before the start byte", concat({{0x05, 0xFF, 0x7E}, kAck}), 1, kAck},
      {"zero count is a new start byte", {0x00, 0x80, 0x00, 0x80, 0x01, 0x10}, 1, kAck},
      {"answer with data", {0x00, 0x80, 0x05, 0x1A, '1', '2', '3', '4'}, 1,
       {0x00, 0x80, 0x05, 0x1A, '1', '2', '3', '4'}},
      {"other channel dropped, next frame taken", concat({{0x00, 0x02, 0x01, 0x10}, kAck}), 1, kAck},
      {"other channel alone", {0x00, 0x02, 0x01, 0x10}, 0, {}},
      {"frame cut off", {0x00, 0x80, 0x05, 0x1A, 0x31}, 0, {}},
      {"garbage only", {0x01, 0x02, 0x03, 0xFF}, 0, {}},
      {"longest frame, count 255", longest, 1, longest},
      {"bytes after the frame stay waiting", concat({kAck, {0x00, 0x80}}), 1, kAck, 2},
  };
  for (const RecvCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    serial.send_after(100, c.line);
    EXPECT_EQ(sfa.sfa_recv(5), c.result);
    if (c.result == 1) {
      EXPECT_EQ(hex(Bytes(sfa.receive_buffer(), sfa.receive_buffer() + c.frame.size())), hex(c.frame));
    }
    EXPECT_EQ(serial.bytes_waiting(), c.left);
  }
}

TEST_F(SfaRecvTest, LogsEveryByteAndTheStatus) {
  open_directly();
  serial_.send_after(10, kAck);
  ASSERT_EQ(sfa_.sfa_recv(5), 1);
  const std::vector<std::string> want = {
      "                    # RECV DATA: 00   ", "                    # RECV DATA: 80   ",
      "                    # RECV DATA: 01   ", "                    # RECV DATA: 10   ",
      "# RECV STATUS: 01"};
  // The traffic lines come byte by byte and the status follows once the reception ends. A silent
  // reception, below, leaves just the status line with 00.
  EXPECT_EQ(log_lines(), want);

  mark();
  EXPECT_EQ(sfa_.sfa_recv(2), 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"# RECV STATUS: 00"});
}

TEST_F(SfaRecvTest, SilenceEndsAtTheWholeSecondDeadlineWithoutSpinning) {
  open_directly();
  clock_.advance(300);  // 0.3 s into a second: the deadline is 5 whole seconds on
  EXPECT_EQ(sfa_.sfa_recv(5), 0);
  EXPECT_EQ(elapsed(), 5000);
  EXPECT_LE(clock_.waits(), 2);
}

TEST_F(SfaRecvTest, ClosedLinkReadsNothing) {
  // The bytes are scripted for now and the call still gives 0 with no time passing, so a closed
  // link returns before any wait.
  serial_.send_after(0, kAck);
  EXPECT_EQ(sfa_.sfa_recv(5), 0);
  EXPECT_EQ(elapsed(), 0);
}

TEST_F(SfaRecvTest, OtherChannelFrameDoesNotExtendTheWait) {
  open_directly();
  // The frame comes one second before the deadline. If dropping it restarted the five seconds, the
  // call would end at about 9000 ms.
  serial_.send_after(4000, {0x00, 0x02, 0x01, 0x10});
  EXPECT_EQ(sfa_.sfa_recv(5), 0);
  EXPECT_EQ(elapsed(), 5000);
}

// Random bytes at about line rate (no frame of channel 0x80 among them) for a
// minute: each reception ends at its own deadline, and the idle receptions
// give way to a key within a few milliseconds of its arrival.
TEST_F(SfaRecvTest, LineNoiseNeverHoldsTheStationFromAKey) {
  open_directly(8);
  Bytes noise(60000);
  uint32_t x = 12345;
  for (uint8_t& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
    if (b == 0x80) b = 0x81;
  }
  serial_.send_after(0, noise, 1);
  EXPECT_EQ(sfa_.sfa_recv(5), 0);
  EXPECT_EQ(elapsed(), 5000);

  const int64_t key_at = clock_.now_ms() + 3500;
  sfa_.set_key_waiting([&] { return clock_.now_ms() >= key_at; });
  int stat = 0;
  // Each status poll ends within its second (the loop's clock goes on), and
  // the first one after the key comes at once.
  while (clock_.now_ms() < key_at) {
    const int64_t t0 = clock_.now_ms();
    EXPECT_EQ(sfa_.sfa_status(&stat), 8);
    EXPECT_LT(clock_.now_ms() - t0, Sfa::kIdleDrainMs + 300);
  }
  EXPECT_LT(clock_.now_ms(), key_at + 300);
  const int64_t t1 = clock_.now_ms();
  EXPECT_EQ(sfa_.sfa_status(&stat), 8);
  EXPECT_LT(clock_.now_ms() - t1, 50);
  EXPECT_EQ(sfa_.sfa_recv_idle(5), 0);  // the key still waits: at once
  EXPECT_LT(clock_.now_ms(), key_at + 300);
}

TEST_F(SfaRecvTest, FloodOfLongFramesStaysInsideTheBuffers) {
  open_directly();
  // Far more bytes than any buffer holds: long frames of another channel, long
  // 0x80 frames and garbage, delivered steadily for a minute.
  Bytes line;
  for (int i = 0; i < 30; ++i) {
    const Bytes f = frame_of(i % 2 ? 0x02 : 0x7F, 255, static_cast<uint8_t>(i));
    line.insert(line.end(), f.begin(), f.end());
  }
  serial_.send_after(0, line, 8);
  // Garbage, a start with a zero count, then the longest 0x80 frame.
  const Bytes last = frame_of(0x80, 255, 0xAB);
  const Bytes tail = concat({{0xFF, 0x00, 0x80, 0x00}, Bytes(last.begin() + 1, last.end())});
  serial_.send_after(62000, tail);
  int got = 0;
  for (int tries = 0; tries < 20 && got == 0; ++tries) got = sfa_.sfa_recv(5);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(sfa_.receive_buffer()[2], 255);
  EXPECT_EQ(sfa_.receive_buffer()[257], 0xAB);
  // Past the longest frame nothing is ever written.
  EXPECT_EQ(sfa_.receive_buffer()[258], 0);
  EXPECT_EQ(sfa_.receive_buffer()[259], 0);
}

TEST_F(SfaRecvTest, StatusReportIsFiled) {
  open_directly();
  serial_.send_after(0, {0x00, 0x80, 0x03, 0x20, 0x08, 0x05});
  ASSERT_EQ(sfa_.sfa_recv(5), 1);
  EXPECT_EQ(sfa_.sub_stat(), 8);
  EXPECT_EQ(sfa_.sfa_power(), 5);
  EXPECT_EQ(hex(Bytes(sfa_.status_report().data(), sfa_.status_report().data() + 6)), "00 80 03 20 08 05");

  // Another sub-code updates sub_stat only; other frames leave both alone.
  serial_.send_after(0, concat({{0x00, 0x80, 0x03, 0x20, 0x02, 0x07}, kAck}));
  ASSERT_EQ(sfa_.sfa_recv(5), 1);
  ASSERT_EQ(sfa_.sfa_recv(5), 1);
  EXPECT_EQ(sfa_.sub_stat(), 2);
  EXPECT_EQ(sfa_.sfa_power(), 5);
  EXPECT_EQ(sfa_.status_report()[5], 0x07);
}

// ---------------------------------------------------------------------------

struct AckCase {
  const char* what;
  Bytes line;
  int result;
  std::vector<std::string> events;  // log lines apart from the byte traffic
};

// Fewer than four bytes count as a time-out, 2, with its log line. Once four are in, a cut frame
// or one from another channel gives 0 and logs nothing. Status reports and start-up frames are
// passed over and the wait goes on. Refusal codes 0E and FF still give 0, but have no text to log.
TEST_F(SfaRecvTest, AcknowledgementResults) {
  const AckCase cases[] = {
      {"ack", kAck, 1, {}},
      {"garbage then ack", concat({{0x05}, kAck}), 1, {}},
      {"answer", {0x00, 0x80, 0x05, 0x1A, '1', '2', '3', '4'}, 1, {}},
      {"answer of any count", {0x00, 0x80, 0x01, 0x1A}, 1, {}},
      {"nak 00", {0x00, 0x80, 0x02, 0x1F, 0x00}, 0, {"NAK 00:COMMAND NOT RECOGNISED"}},
      {"nak 01", {0x00, 0x80, 0x02, 0x1F, 0x01}, 0, {"NAK 01:DATA OUT OF RANGE"}},
      {"nak 0D", {0x00, 0x80, 0x02, 0x1F, 0x0D}, 0, {"NAK 0D:WRITE DATA PROHIBITED"}},
      {"nak 0E has no text", {0x00, 0x80, 0x02, 0x1F, 0x0E}, 0, {}},
      {"nak FF has no text", {0x00, 0x80, 0x02, 0x1F, 0xFF}, 0, {}},
      {"status report, then ack", concat({{0x00, 0x80, 0x03, 0x20, 0x08, 0x05}, kAck}), 1, {}},
      {"start-up frame, then ack", concat({kStartup, kAck}), 1, {}},
      {"three bytes only", {0x00, 0x80, 0x01}, 2, {"ACK_CHK TIMEOUT"}},
      {"nothing", {}, 2, {"ACK_CHK TIMEOUT"}},
      {"frame cut off", {0x00, 0x80, 0x05, 0x1A, 0x31}, 0, {}},
      {"other channel is no ack", {0x00, 0x02, 0x01, 0x10}, 0, {}},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(clock_, log_, true);
    auto& [serial, sfa] = rig;
    mark();
    serial.send_after(500, c.line);
    EXPECT_EQ(sfa.sfa_ack_chk(3), c.result);
    EXPECT_EQ(event_lines(), c.events);
  }
}

TEST_F(SfaRecvTest, AnswerDataAndStatusDuringTheWait) {
  open_directly();
  serial_.send_after(100, {0x00, 0x80, 0x03, 0x20, 0x08, 0x05});
  serial_.send_after(1500, {0x00, 0x80, 0x05, 0x1A, '1', '2', '3', '4'});
  EXPECT_EQ(sfa_.sfa_ack_chk(3), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sfa_.receive_buffer()) + 4, 4), "1234");
  EXPECT_EQ(sfa_.sub_stat(), 8);
  EXPECT_EQ(sfa_.sfa_power(), 5);
  EXPECT_EQ(elapsed(), 1500);
}

// The time-out comes when more than wait + 2 whole seconds have been counted from the second of
// the call. With wait 3 that is at 6000 ms, whether the call begins at 0 or at 999, which leaves
// 5001 ms for the latter. With 100 from 500 ms it is 103000 - 500 = 102500.
TEST_F(SfaRecvTest, AcknowledgementTimeOutIsWaitPlusTwoWholeSeconds) {
  struct {
    int8_t wait;
    int64_t start_ms;  // into the current second
    int64_t ends_ms;   // after the call
  } const cases[] = {
      {3, 0, 6000}, {3, 999, 5001}, {2, 0, 5000}, {100, 500, 102500}, {0, 0, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    FakeClock clock;
    Rig rig(clock, log_, true);
    auto& [serial, sfa] = rig;
    clock.advance(c.start_ms);
    EXPECT_EQ(sfa.sfa_ack_chk(c.wait), 2);
    EXPECT_EQ(clock.elapsed_ms() - c.start_ms, c.ends_ms);
    EXPECT_LE(clock.waits(), 2);
  }
}

// With an argument of 3 the wait ends at 4000 ms, so a frame at 4500 is too late. Unlike
// sfa_ack_chk, this wait is not ended by an acknowledgement.
TEST_F(SfaRecvTest, StartUpWait) {
  struct {
    const char* what;
    Bytes line;
    int64_t at_ms;
    int result;
    int64_t ends_ms;
  } const cases[] = {
      {"start-up frame after a second", kStartup, 1000, 1, 1000},
      {"status report alone", {0x00, 0x80, 0x03, 0x20, 0x08, 0x05}, 1000, 0, 4000},
      {"ack is not the start-up frame", kAck, 500, 0, 4000},
      {"start-up frame too late", kStartup, 4500, 0, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    Rig rig(clock, log_, true);
    auto& [serial, sfa] = rig;
    serial.send_after(c.at_ms, c.line);
    EXPECT_EQ(sfa.sfa_initial_ack_chk(3), c.result);
    EXPECT_EQ(clock.elapsed_ms(), c.ends_ms);
  }
}

TEST_F(SfaRecvTest, DiscardDropsWaitingBytesOnlyWhileOpen) {
  serial_.send_after(0, kAck);
  clock_.advance(0);
  sfa_.sfa_recv_buf_clr();  // link closed: nothing happens
  // Opening empties the wire and marks the log anew, so the four lines counted below belong to the
  // second acknowledgement alone.
  open_directly();
  serial_.send_after(0, kAck);
  clock_.advance(0);
  sfa_.sfa_recv_buf_clr();
  EXPECT_EQ(serial_.bytes_waiting(), 0u);
  EXPECT_EQ(log_lines().size(), 4u);  // one line per byte dropped
}

TEST_F(SfaRecvTest, StatusPoll) {
  int stat = 77;
  EXPECT_EQ(sfa_.sfa_status(&stat), 0);  // link closed
  EXPECT_EQ(stat, 77);

  open_directly(8);
  EXPECT_EQ(sfa_.sfa_status(&stat), 8);
  EXPECT_EQ(stat, -1);  // no status report since the link opened

  serial_.send_after(0, {0x00, 0x80, 0x03, 0x20, 0x05, 0x02, 0x00, 0x80, 0x03, 0x20, 0x06, 0x01});
  clock_.advance(0);
  EXPECT_EQ(sfa_.sfa_status(&stat), 8);
  EXPECT_EQ(stat, 6);
  EXPECT_EQ(serial_.bytes_waiting(), 0u);

  sfa_.set_link_state(1, 0);  // test mode has no status display
  EXPECT_EQ(sfa_.sfa_status(&stat), 0);
  EXPECT_EQ(stat, -1);
}

TEST_F(SfaRecvTest, StatusPollGivesUpOnACutFrame) {
  open_directly(9);
  // The count promises three bytes and one has come. The poll must give up on the rest within two
  // seconds and still return the mode, so that a cut report does not hold up the caller.
  serial_.send_after(0, {0x00, 0x80, 0x03, 0x20});
  clock_.advance(0);
  int stat = 0;
  EXPECT_EQ(sfa_.sfa_status(&stat), 9);
  EXPECT_LE(elapsed(), 2000);
}

}  // namespace
}  // namespace kr7q::testing

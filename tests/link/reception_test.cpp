// The link's receiving side on its own: the frame receiver, the port driver
// on a scripted port and the waits, with no front above them.
#include "link/reception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/sfa_fixture.h"
#include "support/call_at.h"

namespace kr7q::testing {
namespace {

class ReceptionTest : public SfaTest {
 protected:
  ReceptionTest() { port_.adopt(serial_.open(1, {})); }

  FrameTrace trace_{clock_};
  PortDriver port_{serial_, clock_, log_, trace_};
  FrameReceiver rx_;
  int link_on_ = 1;
  // The clock's time at the test's start (a whole second).
  int64_t start_ms() const { return clock_.now_ms() - elapsed(); }
  Reception reception_{clock_, log_, trace_, port_, rx_, link_on_};
};

// An F9 gives a command's wait up once the frame's grace is over; nothing
// more goes out while it is still asked for; once it is no longer asked for
// the abandoned command's answer is awaited and dropped before the next frame,
// so it is never taken for that frame's answer.
TEST_F(ReceptionTest, AWaitGivenUpDropsItsLateAnswerBeforeTheNextFrame) {
  bool f9 = true;
  reception_.stop_waiting = [&] { return f9; };
  reception_.frame_sent();
  EXPECT_EQ(reception_.await_ack(3), LinkCodes::kStopped);
  EXPECT_EQ(elapsed(), Reception::kStopGraceMs);
  EXPECT_EQ(reception_.outcome(), CommandOutcome::kStopped);
  EXPECT_EQ(reception_.late_reply_deadline_ms() - start_ms(), 6000);  // when its own wait of 3 + 2 s would have ended

  mark();
  EXPECT_FALSE(reception_.clear_to_send("SET_PL5"));
  EXPECT_EQ(event_lines(), std::vector<std::string>{"SFA:SET_PL5 NOT SENT : POWER-OFF ASKED FOR"});

  f9 = false;
  serial_.send_after(2000 - elapsed(), kAck);
  mark();
  EXPECT_TRUE(reception_.clear_to_send("SET_PL5"));
  EXPECT_EQ(elapsed(), 2000);
  EXPECT_EQ(event_lines(), std::vector<std::string>{"SFA:LATE REPLY DISCARDED"});
  EXPECT_EQ(reception_.late_reply_deadline_ms(), 0);

  // The next command's own answer is its own.
  serial_.send_after(10, nak_frame(0x01));
  EXPECT_EQ(reception_.await_ack(3), LinkCodes::kNak);
  EXPECT_EQ(reception_.outcome(), CommandOutcome::kNak);
  EXPECT_EQ(reception_.nak_code(), 1);
}

// A late answer that never comes is awaited only until the abandoned
// command's own wait would have ended; an F9 typed meanwhile ends that wait,
// and the answer is still awaited before the next frame.
TEST_F(ReceptionTest, ALateAnswerIsAwaitedNoLongerThanItsCommandsOwnWait) {
  bool f9 = true;
  reception_.stop_waiting = [&] { return f9; };
  reception_.frame_sent();
  ASSERT_EQ(reception_.await_ack(0), LinkCodes::kStopped);  // its own wait: until 3 s
  f9 = false;
  testing::CallAt press(clock_, start_ms() + 1500, [&] { f9 = true; });
  EXPECT_FALSE(reception_.drop_late_reply());
  EXPECT_LE(elapsed(), 1500 + Reception::kStopCheckMs);
  EXPECT_EQ(reception_.late_reply_deadline_ms() - start_ms(), 3000);

  f9 = false;
  EXPECT_TRUE(reception_.drop_late_reply());
  EXPECT_EQ(elapsed(), 3000);
  EXPECT_EQ(reception_.late_reply_deadline_ms(), 0);
}

// Nothing is received or drained while the link is off; the bytes stay.
TEST_F(ReceptionTest, ALinkSwitchedOffReceivesNothing) {
  link_on_ = 0;
  serial_.send_after(0, kAck);
  clock_.advance(0);
  EXPECT_EQ(reception_.receive(5, false, kNever), 0);
  reception_.drain();
  EXPECT_EQ(serial_.bytes_waiting(), kAck.size());
  EXPECT_EQ(elapsed(), 0);

  link_on_ = 1;
  EXPECT_EQ(reception_.receive(5, false, kNever), 1);
  EXPECT_EQ(Bytes(rx_.last_frame().begin(), rx_.last_frame().end()), kAck);
}

}  // namespace
}  // namespace kr7q::testing

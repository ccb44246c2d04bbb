// The test clock and the scripted keyboard: every other test relies on their
// timing, so their rules are pinned down here.
#include <gtest/gtest.h>

#include "support/one_shot_source.h"

#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keys.h"

namespace kr7q {
namespace {

using testing::OneShotSource;

// Checks the simulated time that tests run on and the keyboards driven by it. Time moves only when
// a test waits, delays or advances; a wait jumps straight to its deadline or to the next source's
// event, whichever is earlier. Keys are such events, timed either from the read before them or at
// a fixed moment.
TEST(FakeClock, WaitJumpsToTheEarlierOfDeadlineAndNextEvent) {
  FakeClock clock;
  const int64_t t0 = clock.now_ms();
  OneShotSource tick(t0 + 250);
  clock.add_source(&tick);

  clock.wait_until(t0 + 1000);  // the event comes first
  EXPECT_EQ(clock.now_ms(), t0 + 250);
  EXPECT_EQ(tick.runs, 1);

  clock.wait_until(t0 + 1000);  // nothing else scheduled: the deadline
  EXPECT_EQ(clock.now_ms(), t0 + 1000);
  // The clock was given the address of a local object, so it is taken out again before that object
  // goes away.
  clock.remove_source(&tick);
}

// Unlike wait_until, which returns at the event, delay goes on past the one at 100 ms to the full
// 500 ms.
TEST(FakeClock, DelayWaitsTheWholeTimeWhileSourcesKeepActing) {
  FakeClock clock;
  const int64_t t0 = clock.now_ms();
  OneShotSource tick(t0 + 100);
  clock.add_source(&tick);
  clock.delay(500);
  EXPECT_EQ(clock.now_ms(), t0 + 500);
  EXPECT_EQ(tick.runs, 1);
  clock.remove_source(&tick);
}

TEST(FakeClock, LocalTimeFollowsTheClock) {
  FakeClock clock;
  // 65 seconds after the start at 10:00:00 is 10:01:05, which carries into the minute.
  clock.advance(65 * 1000);
  const LocalTime t = clock.local_time();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.mon, 12);
  EXPECT_EQ(t.day, 22);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.min, 1);
  EXPECT_EQ(t.sec, 5);
  EXPECT_EQ(clock.time_s(), FakeClock::kStartMs / 1000 + 65);
}

// A wait that could not end raises FakeClockLimit and does not hang; a lowered limit of 1000 ms
// catches a finite wait of 5000 ms as well.
TEST(FakeClock, AWaitWithNothingEverScheduledFailsTheTest) {
  FakeClock clock;
  EXPECT_THROW(clock.wait_until(kNever), FakeClockLimit);
  clock.set_limit_ms(1000);
  EXPECT_THROW(clock.wait_until(clock.now_ms() + 5000), FakeClockLimit);
}

TEST(FakeKeyboard, EachKeyArrivesAGapAfterTheOneBeforeWasRead) {
  FakeClock clock;
  FakeKeyboard keys(clock);
  const int64_t t0 = clock.now_ms();
  keys.press(key::F(10), 100).press(key::Char('5'), 300);

  EXPECT_FALSE(keys.key_waiting());
  clock.wait_until(t0 + 10000);
  EXPECT_EQ(clock.now_ms(), t0 + 100);
  ASSERT_TRUE(keys.key_waiting());

  // The station is busy for two seconds before reading: the next key is timed
  // from the read, not from its arrival.
  clock.advance(2000);
  EXPECT_EQ(keys.read_key(), key::F(10));
  EXPECT_FALSE(keys.key_waiting());
  clock.wait_until(kNever - 1);
  // 100 ms to the first key, 2000 ms busy, then the gap of 300 ms counted from the read: 2400 ms
  // in all.
  EXPECT_EQ(clock.now_ms(), t0 + 2100 + 300);
  EXPECT_EQ(keys.read_key(), '5');
  // With no key left, read_key gives 0 and does not wait.
  EXPECT_EQ(keys.read_key(), 0);
  EXPECT_EQ(keys.pending(), 0u);
}

TEST(FakeKeyboard, TimedKeysArriveAtTheirTimeWhateverIsRead) {
  FakeClock clock;
  FakeKeyboard keys(clock);
  const int64_t t0 = clock.now_ms();
  // Scheduled in reverse, so reading Enter (200 ms) before Esc (700 ms) shows that time sets the
  // order.
  keys.at(t0 + 700, key::kEsc).at(t0 + 200, key::kEnter);
  clock.advance(1000);
  EXPECT_EQ(keys.queued(), 2u);
  EXPECT_EQ(keys.read_key(), key::kEnter);
  EXPECT_EQ(keys.read_key(), key::kEsc);
}

// The high byte counts up by one per key and the low byte is zero: F1 is 0x3B00, so F10 is nine
// further at 0x4400.
TEST(Keys, FunctionKeyFamiliesHaveTheirBiosWords) {
  EXPECT_EQ(key::F(1), 0x3B00);
  EXPECT_EQ(key::F(10), 0x4400);
  EXPECT_EQ(key::ShiftF(1), 0x5400);
  EXPECT_EQ(key::ShiftF(10), 0x5D00);
  EXPECT_EQ(key::CtrlF(1), 0x5E00);
  EXPECT_EQ(key::CtrlF(9), 0x6600);
  EXPECT_EQ(key::AltF(1), 0x6800);
  EXPECT_EQ(key::AltF(10), 0x7100);
}

}  // namespace
}  // namespace kr7q

// The program's wait: it must block (no spinning), wake for input and timed
// sources, and turn a termination signal into one ExitRequest.
#include "platform/poll_clock.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "platform/screen.h"
#include "support/one_shot_source.h"

namespace kr7q {
namespace {

using testing::OneShotSource;

class PollClockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  void put(const char* s) { ASSERT_EQ(::write(fds_[1], s, strlen(s)), static_cast<ssize_t>(strlen(s))); }

  PollClock clock_;
  int fds_[2] = {-1, -1};
};

TEST_F(PollClockTest, ReadableFdEndsTheWaitLongBeforeTheDeadline) {
  std::string got;
  clock_.add_fd(fds_[0], [&] {
    char buf[16];
    const ssize_t n = ::read(fds_[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  });
  put("ab");
  const int64_t t0 = clock_.now_ms();
  clock_.wait_until(t0 + 10000);
  EXPECT_EQ(got, "ab");
  EXPECT_LT(clock_.now_ms() - t0, 2000);
}

TEST_F(PollClockTest, WaitWithNothingToDoReturnsAtTheDeadlineNotBefore) {
  int calls = 0;
  clock_.add_fd(fds_[0], [&] { ++calls; });
  const int64_t deadline = clock_.now_ms() + 30;
  clock_.wait_until(deadline);
  EXPECT_GE(clock_.now_ms(), deadline);
  EXPECT_EQ(calls, 0);

  const int64_t t0 = clock_.now_ms();
  clock_.wait_until(t0 - 500);  // a deadline already gone returns at once
  EXPECT_LT(clock_.now_ms() - t0, 20);
}

TEST_F(PollClockTest, CallbackIsHandedWhatPollReported) {
  std::vector<short> seen;
  clock_.add_fd(fds_[0], [&](short revents) {
    seen.push_back(revents);
    char buf[16];
    if (::read(fds_[0], buf, sizeof buf) <= 0) clock_.remove_fd(fds_[0]);
  });
  put("x");
  clock_.wait_until(clock_.now_ms() + 1000);
  ::close(fds_[1]);  // the writer goes: a hang-up
  fds_[1] = -1;
  clock_.wait_until(clock_.now_ms() + 1000);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0] & POLLIN);
  EXPECT_TRUE(seen[1] & POLLHUP);
}

// A display that draws a Screen the way the terminal does: stale while the
// model's generation differs from the one it drew.
struct CountingDisplay : Display {
  explicit CountingDisplay(const Screen& s) : screen(s) {}
  bool stale() override { return screen.generation() != shown; }
  void render() override {
    ++renders;
    shown = screen.generation();
  }
  const Screen& screen;
  uint64_t shown = 0;
  int renders = 0;
};

TEST_F(PollClockTest, UnchangedScreenRendersNothingAndAChangeRendersOnceHoweverManyWaitsFollow) {
  Screen screen;
  CountingDisplay display(screen);
  clock_.set_display(&display);
  const auto waits = [&](int n) {
    for (int i = 0; i < n; ++i) clock_.wait_until(0);  // deadlines gone: no blocking
  };
  waits(100);
  EXPECT_EQ(display.renders, 0);

  screen.cputs("RSSI -62.0");
  waits(100);
  EXPECT_EQ(display.renders, 1);

  // The same text again (a measurement that did not move) is no change.
  screen.gotoxy(1, 1);
  screen.cputs("RSSI -62.0");
  waits(100);
  EXPECT_EQ(display.renders, 1);
  clock_.set_display(nullptr);
}

TEST_F(PollClockTest, ChangeInsideAFrameIsDrawnAtTheFrameSlotOfALongWait) {
  Screen screen;
  CountingDisplay display(screen);
  clock_.set_display(&display);
  screen.putch('a');
  clock_.wait_until(0);  // drawn at once: no frame has been drawn yet
  ASSERT_EQ(display.renders, 1);

  // Changed again within the frame: a short wait does not draw it, the next
  // long one draws it at the slot and then blocks on to its deadline.
  screen.putch('b');
  clock_.wait_until(0);
  EXPECT_EQ(display.renders, 1);
  const int64_t deadline = clock_.now_ms() + FramePacer::kFrameMs + 20;
  clock_.wait_until(deadline);
  EXPECT_EQ(display.renders, 2);
  EXPECT_GE(clock_.now_ms(), deadline);
  clock_.set_display(nullptr);
}

TEST(FramePacer, DrawsAtMostOnceAFrameAndOnlyInWaitsThatReachTheSlot) {
  constexpr int64_t F = FramePacer::kFrameMs;
  struct Row {
    const char* what;
    int64_t last_drawn;  // -1: never
    int64_t now, wait_end, render_at;
  } rows[] = {
      {"never drawn: now", -1, 1000, 1000, 1000},
      {"a frame since the last: now", 1000, 1000 + F, 1000 + F, 1000 + F},
      {"inside the frame, short wait: not at all", 1000, 1005, 1010, kNever},
      {"inside the frame, wait ends at the slot: not at all", 1000, 1005, 1000 + F, kNever},
      {"inside the frame, long wait: at the slot", 1000, 1005, 5000, 1000 + F},
      {"inside the frame, endless wait: at the slot", 1000, 1005, kNever, 1000 + F},
      {"clock set back an hour: now", 1000, 1000 - 3600000, kNever, 1000 - 3600000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FramePacer p;
    if (r.last_drawn >= 0) p.rendered(r.last_drawn);
    EXPECT_EQ(p.render_at(r.now, r.wait_end), r.render_at);
  }
}

TEST_F(PollClockTest, TimedSourceCutsTheWaitShortAndRuns) {
  const int64_t t0 = clock_.now_ms();
  OneShotSource tick(t0 + 20);
  clock_.add_source(&tick);
  while (tick.runs == 0 && clock_.now_ms() < t0 + 5000) clock_.wait_until(t0 + 10000);
  EXPECT_EQ(tick.runs, 1);
  EXPECT_GE(clock_.now_ms(), t0 + 20);
  EXPECT_LT(clock_.now_ms() - t0, 2000);
  clock_.remove_source(&tick);
}

TEST_F(PollClockTest, FdClosedWithoutRemovalIsDroppedInsteadOfSpinning) {
  const int fd = ::dup(fds_[0]);
  clock_.add_fd(fd, [] {});
  ::close(fd);
  clock_.wait_until(clock_.now_ms() + 10);
  EXPECT_FALSE(clock_.watching(fd));
  // Once dropped, a wait blocks for its whole time again.
  const int64_t deadline = clock_.now_ms() + 30;
  clock_.wait_until(deadline);
  EXPECT_GE(clock_.now_ms(), deadline);
}

TEST_F(PollClockTest, CallbackMayRemoveItselfAndAnotherFd) {
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  int first_calls = 0, second_calls = 0;
  clock_.add_fd(fds_[0], [&] {
    ++first_calls;
    clock_.remove_fd(fds_[0]);
    clock_.remove_fd(other[0]);
  });
  clock_.add_fd(other[0], [&] { ++second_calls; });
  put("x");
  ASSERT_EQ(::write(other[1], "y", 1), 1);
  clock_.wait_until(clock_.now_ms() + 1000);
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);
  EXPECT_FALSE(clock_.watching(fds_[0]));
  ::close(other[0]);
  ::close(other[1]);
}

TEST_F(PollClockTest, TerminationSignalEndsOneWaitOnly) {
  ASSERT_TRUE(clock_.install_signal_handlers());
  ::raise(SIGTERM);  // the handler only writes to the pipe: nothing happens yet
  try {
    clock_.wait_until(clock_.now_ms() + 5000);
    FAIL() << "no ExitRequest after SIGTERM";
  } catch (const ExitRequest& e) {
    EXPECT_EQ(e.status(), 128 + SIGTERM);
    EXPECT_NE(std::string(e.what()).find("SIGTERM"), std::string::npos);
  }
  // The shut-down still pauses (handset off, supply settling) through the
  // same waits, and past the second in which the station had to act.
  const int64_t deadline = clock_.now_ms() + PollClock::kActWithinMs + 100;
  EXPECT_NO_THROW(clock_.wait_until(deadline));
  EXPECT_NO_THROW(clock_.delay(20));
}

// The safety net: a second ending signal, or a first one not acted on within
// kActWithinMs (no wait came), ends the program from the handler itself: the
// held ports' lines dropped, one line on standard error, exit 128 + n.
TEST(PollClockSafetyNetDeathTest, ASecondSignalOrOneNotActedOnEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto second = [] {
    PollClock clock;
    clock.install_signal_handlers();
    ::raise(SIGTERM);
    try {
      clock.wait_until(clock.now_ms() + 5000);
    } catch (const ExitRequest&) {
    }
    ::raise(SIGINT);
    std::_Exit(0);
  };
  EXPECT_EXIT(second(), ::testing::ExitedWithCode(128 + SIGINT),
              "kr7q-station: SIGINT a second time: the handset was switched off unsaved \\(DTR and RTS dropped\\)");
  const auto busy = [] {
    PollClock clock;
    clock.install_signal_handlers();
    ::raise(SIGHUP);
    // Busy, never waiting: only the watchdog can end this.
    const int64_t end = clock.now_ms() + 10 * PollClock::kActWithinMs;
    volatile int64_t work = 0;
    while (clock.now_ms() < end) work = work + 1;
    std::_Exit(0);
  };
  EXPECT_EXIT(busy(), ::testing::ExitedWithCode(128 + SIGHUP), "SIGHUP not acted on within 1 s: the handset was switched off unsaved");
}

// Each signal that would otherwise kill the program (with the handset still
// powered until the kernel drops the lines) ends one wait, naming itself.
TEST(PollClockSignals, EveryEndingSignalEndsAWaitWithItsName) {
  struct Row {
    int signo;
    const char* name;
  } rows[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"},
              {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};
  for (const Row& r : rows) {
    PollClock clock;
    ASSERT_TRUE(clock.install_signal_handlers());
    // Not restarted: a blocking call it interrupts returns, so the signal
    // is acted on at the next wait instead of after the call, if ever.
    struct sigaction now {};
    sigaction(r.signo, nullptr, &now);
    EXPECT_FALSE(now.sa_flags & SA_RESTART) << r.name;
    ::raise(r.signo);  // with the default disposition this would end the test program
    try {
      clock.wait_until(clock.now_ms() + 5000);
      ADD_FAILURE() << "no ExitRequest after " << r.name;
    } catch (const ExitRequest& e) {
      EXPECT_NE(std::string(e.what()).find(r.name), std::string::npos) << e.what();
      EXPECT_EQ(e.status(), 128 + r.signo) << r.name;
    }
  }
}

TEST_F(PollClockTest, SignalHandlersBelongToOneClockAndComeBackAfterIt) {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  {
    PollClock owner;
    ASSERT_TRUE(owner.install_signal_handlers());
    EXPECT_FALSE(clock_.install_signal_handlers());
    owner.post_signal(SIGHUP);
    EXPECT_THROW(owner.wait_until(owner.now_ms() + 5000), ExitRequest);
  }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_TRUE(clock_.install_signal_handlers());
}

}  // namespace
}  // namespace kr7q

// The terminal's modes on a pseudo-terminal: the key mode and the way back,
// looked at with termios directly.
#include "platform/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kr7q::testing {
namespace {

class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  termios now() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return t;
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TtyTest, KeyModeReadsKeyByKeyWithoutEchoAndTheModesComeBack) {
  const termios before = now();
  ASSERT_TRUE(before.c_lflag & ICANON);
  TerminalModes modes;
  ASSERT_TRUE(modes.save(slave_));
  modes.keys_mode();
  const termios keys = now();
  EXPECT_FALSE(keys.c_lflag & ICANON);
  EXPECT_FALSE(keys.c_lflag & ECHO);
  EXPECT_TRUE(keys.c_lflag & ISIG);  // Ctrl-C stays a signal
  EXPECT_EQ(keys.c_cc[VMIN], 1);
  EXPECT_EQ(keys.c_cc[VTIME], 0);

  // What was typed and not read is dropped.
  ASSERT_EQ(::write(master_, "abc", 3), 3);
  pollfd typed{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&typed, 1, 5000), 1);  // the bytes have reached the terminal's input
  modes.drop_typed();
  const int flags = ::fcntl(slave_, F_GETFL);
  ::fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  char c;
  EXPECT_EQ(::read(slave_, &c, 1), -1);

  modes.restore();
  const termios after = now();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(Tty, NoTerminalIsNeverTouched) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TerminalModes modes;
  EXPECT_FALSE(modes.save(fds[0]));
  EXPECT_FALSE(modes.saved());
  modes.keys_mode();  // nothing to do, nothing fails
  modes.restore();
  int err = 0;
  EXPECT_FALSE(takes_line_settings(fds[0], &err));
  EXPECT_EQ(err, ENOTTY);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kr7q::testing

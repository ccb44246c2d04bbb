// The frame trace: the text of each kind of line, the time stamp, appending
// and the rotation that keeps it below its size.
#include "record/frame_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "record/stamp.h"
#include "support/frames.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::file_text;

TEST(StampTest, UtcToTheMillisecond) {
  const struct {
    int64_t ms;
    const char* stamp;
    const char* file;
  } rows[] = {
      {0, "1970-01-01T00:00:00.000Z", "19700101T000000.000Z"},
      {FakeClock::kStartMs + 512, "2026-12-22T10:00:00.512Z", "20261222T100000.512Z"},
      {FakeClock::kStartMs + 86399999, "2026-12-23T09:59:59.999Z", "20261223T095959.999Z"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(utc_stamp(r.ms), r.stamp);
    EXPECT_EQ(file_stamp(r.ms), r.file);
  }
}

TEST(StampTest, HandsetBytesSurviveTheTextForm) {
  const std::string bytes("35\x00\x1F\x7F\x80\xFF", 7);
  EXPECT_EQ(latin1_bytes(latin1_text(bytes)), bytes);
}

TEST(FrameTraceTest, LineTexts) {
  const struct {
    bool sent;
    const char* name;
    Bytes frame;
    const char* text;
  } rows[] = {
      {true, "GET_IMEI", {0x00, 0x80, 0x01, 0x90}, "> GET_IMEI       00 80 01 90"},
      {true, "PRG_TD_MPL10_G", {0x00, 0x80, 0x03, 0xA1, 0x15, 0xC8}, "> PRG_TD_MPL10_G 00 80 03 A1 15 C8"},
      {true, "ULPD_GAUGING_TST", {0x00, 0x80, 0x01, 0xE0}, "> ULPD_GAUGING_TST 00 80 01 E0"},
      {false, nullptr, {0x00, 0x80, 0x01, 0x10}, "< ACK 00 80 01 10 |....|"},
      {false, nullptr, {0x00, 0x80, 0x04, 0x1A, 0x33, 0x35, 0x37}, "< ANSWER 00 80 04 1A 33 35 37 |....357|"},
      {false, nullptr, {0x00, 0x80, 0x02, 0x1F, 0x01}, "< NAK 00 80 02 1F 01 |.....|"},
      {false, nullptr, {0x00, 0x80, 0x03, 0x20, 0x07, 0x2C}, "< STATUS 00 80 03 20 07 2C |... .,|"},
      {false, nullptr, {0x00, 0x80, 0x01, 0x5A}, "< START-UP 00 80 01 5A |...Z|"},
      {false, nullptr, {0x00, 0x80, 0x01, 0x77}, "< FRAME 00 80 01 77 |...w|"},
  };
  for (const auto& r : rows) {
    const std::string got = r.sent ? FrameTrace::sent_text(r.name, r.frame.data(), r.frame.size())
                                   : FrameTrace::received_text(r.frame.data(), r.frame.size());
    EXPECT_EQ(got, r.text);
  }
}

class FrameTraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-trace"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& suffix = "") const { return (dir_ / "frames.trace").string() + suffix; }

  std::filesystem::path dir_;
  // Time stamps are calendar time: the waits' clock starts near zero, as the
  // program's monotonic clock does after a boot.
  FakeClock clock_{5000, FakeClock::kStartMs};
};

TEST_F(FrameTraceFileTest, EachLineIsStampedAndAppended) {
  {
    FrameTrace t(clock_);
    std::string error;
    ASSERT_TRUE(t.open(path(), 5, FrameTrace::kDefaultMaxBytes, &error)) << error;
    t.note('=', "DTR on");
    clock_.advance(1512);
    const uint8_t skipped[] = {0x05, 0xFF};
    t.bytes_skipped(skipped, 2, 2);
  }
  // A second run continues the same file.
  FrameTrace t(clock_);
  std::string error;
  ASSERT_TRUE(t.open(path(), 5, FrameTrace::kDefaultMaxBytes, &error)) << error;
  t.note('!', "NAK 01:DATA OUT OF RANGE");
  EXPECT_EQ(file_text(path()),
            "2026-12-22T10:00:00.000Z = DTR on\n"
            "2026-12-22T10:00:01.512Z ! SKIPPED 2 bytes: 05 FF\n"
            "2026-12-22T10:00:01.512Z ! NAK 01:DATA OUT OF RANGE\n");
}

TEST_F(FrameTraceFileTest, RotationKeepsTheNewestFilesBelowTheLimit) {
  FrameTrace t(clock_);
  std::string error;
  // Each line is 24 + 1 + 7 + 1 = 33 bytes: two lines fit in 70.
  ASSERT_TRUE(t.open(path(), 2, 70, &error)) << error;
  for (int i = 0; i < 7; ++i) t.note('=', "LINE " + std::to_string(i) + " ");
  const std::string stamp = "2026-12-22T10:00:00.000Z = LINE ";
  EXPECT_EQ(file_text(path()), stamp + "6 \n");
  EXPECT_EQ(file_text(path(".1")), stamp + "4 \n" + stamp + "5 \n");
  EXPECT_EQ(file_text(path(".2")), stamp + "2 \n" + stamp + "3 \n");
  EXPECT_FALSE(std::filesystem::exists(path(".3")));  // lines 0 and 1 were dropped
  EXPECT_TRUE(t.problem().empty()) << t.problem();
}

// The dropped file is held open over the renames and closed on the side:
// however many rotations, no descriptor stays behind (a held one would keep
// the dropped file's blocks in use for ever).
TEST_F(FrameTraceFileTest, RotationLeavesNoDroppedFileOpen) {
  const auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  for (const int keep : {0, 1, 3}) {
    const auto before = open_fds();
    {
      FrameTrace t(clock_);
      std::string error;
      ASSERT_TRUE(t.open(path(), keep, 70, &error)) << error;
      for (int i = 0; i < 50; ++i) t.note('=', "LINE " + std::to_string(i % 10) + " ");
      EXPECT_TRUE(t.problem().empty()) << t.problem();
      EXPECT_EQ(file_text(path()), "2026-12-22T10:00:00.000Z = LINE 8 \n2026-12-22T10:00:00.000Z = LINE 9 \n")
          << keep;
    }
    EXPECT_EQ(open_fds(), before) << keep;
  }
}

TEST_F(FrameTraceFileTest, KeepZeroStartsTheFileAgain) {
  FrameTrace t(clock_);
  std::string error;
  ASSERT_TRUE(t.open(path(), 0, 40, &error)) << error;
  t.note('=', "RTS on");
  t.note('=', "RTS off");
  EXPECT_EQ(file_text(path()), "2026-12-22T10:00:00.000Z = RTS off\n");
  EXPECT_FALSE(std::filesystem::exists(path(".1")));
}

TEST_F(FrameTraceFileTest, AFileThatCannotBeOpenedIsRefusedWithTheReason) {
  FrameTrace t(clock_);
  std::string error;
  EXPECT_FALSE(t.open((dir_ / "missing" / "frames.trace").string(), 5, 1000, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(t.open(dir_.string(), 5, 1000, &error));  // a directory
  EXPECT_FALSE(error.empty());
  const std::string fifo = path(".fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(t.open(fifo, 5, 1000, &error));  // refused at once, no reader waited for
  EXPECT_FALSE(error.empty());
}

// Whether anything opened the far end since the last look: a pty's master
// and a FIFO's reader both wake when the other side is opened and closed.
bool touched(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

// Anything at the trace path but a regular file or a new name is refused
// before it is opened: a terminal would have its DTR and RTS raised by the
// open, a FIFO would block or take the trace, a link would write elsewhere.
TEST_F(FrameTraceFileTest, OnlyARegularFileOrANewNameIsOpened) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string tty = ::ptsname(master);
  ASSERT_EQ(::mkfifo(path(".fifo").c_str(), 0644), 0);
  const int reader = ::open(path(".fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    std::ofstream(dir_ / "victim") << "KEEP";
  }
  std::filesystem::create_symlink(dir_ / "victim", path(".link"));
  std::filesystem::create_directory(path(".dir"));
  const struct {
    std::string path;
    std::string error;
  } rows[] = {
      {tty, "cannot open the trace file " + tty + ": it is a character device, not a regular file"},
      {path(".fifo"), "it is a FIFO, not a regular file"},
      {path(".link"), "it is a symbolic link, not a regular file"},
      {path(".dir"), "it is a directory, not a regular file"},
      {(dir_ / "missing" / "frames.trace").string(), "No such file or directory"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    FrameTrace t(clock_);
    std::string error;
    EXPECT_FALSE(t.open(r.path, 5, 1000, &error));
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
  EXPECT_FALSE(touched(master)) << "the terminal was opened";
  EXPECT_FALSE(touched(reader)) << "the FIFO was opened";
  EXPECT_EQ(file_text(dir_ / "victim"), "KEEP");
  ::close(master);
  ::close(reader);
}

// Rotation moves only the file the trace wrote: a link or a FIFO put at the
// trace's name (or at an older file's) stops the trace, is left where it is,
// and nothing is written through it.
TEST_F(FrameTraceFileTest, RotationMovesOnlyTheFilesItWrote) {
  {
    std::ofstream(dir_ / "victim") << "KEEP";
  }
  enum Put { kLinkAtFile, kFifoAtFile, kLinkAtOlder };
  const struct {
    Put put;
    int keep;
  } rows[] = {{kLinkAtFile, 0}, {kLinkAtFile, 2}, {kFifoAtFile, 0}, {kFifoAtFile, 2}, {kLinkAtOlder, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.put) + " keep " + std::to_string(r.keep));
    for (const char* s : {"", ".1", ".2", ".3"}) std::filesystem::remove(path(s));
    FrameTrace t(clock_);
    std::string error;
    ASSERT_TRUE(t.open(path(), r.keep, 40, &error)) << error;
    t.note('=', "RTS on");
    int reader = -1;
    const std::string at = r.put == kLinkAtOlder ? path(".1") : path();
    if (r.put != kLinkAtOlder) std::filesystem::rename(path(), dir_ / "moved");
    if (r.put == kFifoAtFile) {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
      reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      std::filesystem::create_symlink(dir_ / "victim", at);
    }
    t.note('=', "RTS off");  // past 40 bytes: the rotation
    t.note('=', "DTR off");
    EXPECT_NE(t.problem().find("the trace " + path() + " stopped"), std::string::npos) << t.problem();
    EXPECT_FALSE(t.is_open());
    EXPECT_EQ(file_text(dir_ / "victim"), "KEEP");
    const auto kind = std::filesystem::symlink_status(at).type();
    EXPECT_EQ(kind, r.put == kFifoAtFile ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    if (reader >= 0) {
      EXPECT_FALSE(touched(reader)) << "the FIFO was opened";
      ::close(reader);
    }
    std::filesystem::remove(at);
  }
}

TEST_F(FrameTraceFileTest, AFailedWriteIsToldAndLaterLinesAreStillWritten) {
  // A file-size limit stands in for a full disk, in a child so the limit
  // stays there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    FrameTrace t(clock_);
    std::string error;
    if (!t.open(path(), 5, FrameTrace::kDefaultMaxBytes, &error)) ::_exit(3);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 45;  // room for the first line (35 bytes) and 10 of the second
    ::setrlimit(RLIMIT_FSIZE, &low);
    t.note('=', "DTR on ");
    t.note('=', "RTS on ");  // cut short: the disk is "full"
    t.note('=', "RTS off");  // refused
    if (t.problem().find("is incomplete") == std::string::npos) ::_exit(4);
    ::setrlimit(RLIMIT_FSIZE, &old);
    t.note('=', "DTR off");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The cut line ends where the disk was full; the next starts on its own line.
  EXPECT_EQ(file_text(path()),
            "2026-12-22T10:00:00.000Z = DTR on \n"
            "2026-12-22\n"
            "2026-12-22T10:00:00.000Z = DTR off\n");
}

}  // namespace
}  // namespace kr7q

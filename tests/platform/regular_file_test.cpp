/*
 * Opens real files, links, a FIFO, a directory and devices with open_regular_file, and judges it
 * by the descriptor, the error text and what is left on disk. The first test runs a table over one
 * directory, then reads the files back to show that nothing was cut or made by mistake. The second
 * shows that a create empties a file that is already there. Both tests build their own directory
 * and remove it at the end.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

namespace fs = std::filesystem;

// Only a plain file is ever opened: what would block (a FIFO), switch lines
// (a device) or be no file (a directory) is refused before anything is cut,
// and a link is refused unless links are followed.
TEST(RegularFile, OnlyPlainFilesOpen) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  std::ofstream(dir / "plain") << "TEXT";
  // The witness for the link rows: a create that went through the link would leave this text
  // empty.
  std::ofstream(dir / "target") << "KEEP";
  fs::create_symlink(dir / "target", dir / "link");
  // The target never exists, so a create that followed this link would bring it into being.
  fs::create_symlink(dir / "nothing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "subdir");

  struct Case {
    std::string path;
    FileAccess how;
    bool follow_links;
    std::string error;  // "" when it opens
  };
  const std::string d = dir.string() + "/";
  // Following links lifts only the refusal of links: a FIFO or device stays refused with it on,
  // and a dangling link then fails as a missing file.
  const Case cases[] = {
      {d + "plain", FileAccess::kRead, false, ""},
      {d + "plain", FileAccess::kUpdate, false, ""},
      {d + "new", FileAccess::kCreate, false, ""},
      {d + "missing", FileAccess::kRead, false, "No such file or directory"},
      {d + "missing", FileAccess::kUpdate, false, "No such file or directory"},
      {d + "fifo", FileAccess::kRead, true, "it is a FIFO, not a regular file"},
      {d + "fifo", FileAccess::kCreate, false, "it is a FIFO, not a regular file"},
      {d + "subdir", FileAccess::kCreate, false, "it is a directory, not a regular file"},
      {"/dev/null", FileAccess::kCreate, false, "it is a character device, not a regular file"},
      {"/dev/zero", FileAccess::kRead, true, "it is a character device, not a regular file"},
      {d + "link", FileAccess::kCreate, false, "it is a symbolic link, not a regular file"},
      {d + "dangling", FileAccess::kCreate, false, "it is a symbolic link, not a regular file"},
      {d + "link", FileAccess::kRead, true, ""},
      {d + "dangling", FileAccess::kRead, true, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // New for each row, so a successful open must leave it empty.
    std::string error;
    const int fd = open_regular_file(c.path, c.how, c.follow_links, &error);
    EXPECT_EQ(fd >= 0, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (fd >= 0) {
      // The descriptor must not pass to a program started by exec.
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      // Later reads and writes must wait as usual, however the open itself avoided blocking.
      EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
      ::close(fd);
    }
  }
  EXPECT_EQ(file_text(dir / "plain"), "TEXT");  // read and update cut nothing
  EXPECT_EQ(file_text(dir / "target"), "KEEP");
  EXPECT_FALSE(fs::exists(dir / "nothing"));
  fs::remove_all(dir);
}

TEST(RegularFile, CreateEmptiesAnExistingFile) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  std::ofstream(dir / "old") << "OLD RUN";
  std::string error;
  // Nothing is written afterwards, so the open alone must drop the seven old bytes.
  const int fd = open_regular_file((dir / "old").string(), FileAccess::kCreate, false, &error);
  ASSERT_GE(fd, 0) << error;
  ::close(fd);
  EXPECT_EQ(file_text(dir / "old"), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7q::testing

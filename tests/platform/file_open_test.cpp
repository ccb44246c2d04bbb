#include "platform/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/dos_path.h"
#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

namespace fs = std::filesystem;

// The whole of an open descriptor, read from its start.
std::string read_fd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) out.append(buf, n);
  return out;
}

// Both ways of opening below a root: openat2, and the walk of kernels
// without it. The walk is restored after every test.
class BeneathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { force_path_walk(GetParam()); }
  void TearDown() override { force_path_walk(false); }
};

INSTANTIATE_TEST_SUITE_P(Ways, BeneathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Walk" : "Openat2"; });

// Only a plain file or a new name is ever opened: what would block (a FIFO),
// switch lines (a device) or be no file (a directory) is refused before
// anything is cut, and the last component is never followed as a link,
// though links on the way to it are.
TEST(FileOpen, OnlyPlainFilesAndNewNamesOpen) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  std::ofstream(dir / "plain") << "TEXT";
  std::ofstream(dir / "target") << "KEEP";
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink(dir / "nothing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "subdir");
  fs::create_directory_symlink(dir / "subdir", dir / "dirlink");
  std::ofstream(dir / "subdir" / "inner") << "INNER";

  struct Case {
    std::string path;
    FileAccess how;
    std::string error;  // "" when it opens
    int err;            // errno on a refusal
  };
  const std::string d = dir.string() + "/";
  const Case cases[] = {
      {d + "plain", FileAccess::kRead, "", 0},
      {d + "plain", FileAccess::kUpdate, "", 0},
      {d + "plain", FileAccess::kAppend, "", 0},
      {d + "new", FileAccess::kCreate, "", 0},
      {d + "new-appended", FileAccess::kAppend, "", 0},
      {d + "new-only", FileAccess::kCreateNew, "", 0},
      {d + "dirlink/inner", FileAccess::kRead, "", 0},  // a link on the way is followed
      {d + "plain", FileAccess::kCreateNew, "it exists already", EEXIST},
      {d + "missing", FileAccess::kRead, "No such file or directory", ENOENT},
      {d + "missing", FileAccess::kUpdate, "No such file or directory", ENOENT},
      {d + "nodir/new", FileAccess::kCreate, "No such file or directory", ENOENT},
      {d + "plain/new", FileAccess::kCreate, "Not a directory", ENOTDIR},
      {d + "fifo", FileAccess::kRead, "it is a FIFO, not a regular file", EINVAL},
      {d + "fifo", FileAccess::kAppend, "it is a FIFO, not a regular file", EINVAL},
      {d + "subdir", FileAccess::kCreate, "it is a directory, not a regular file", EINVAL},
      {d + "subdir/", FileAccess::kCreate, "it is a directory, not a regular file", EISDIR},
      {d + "subdir/..", FileAccess::kRead, "it is a directory, not a regular file", EISDIR},
      {"/dev/null", FileAccess::kCreate, "it is a character device, not a regular file", EINVAL},
      {"/dev/zero", FileAccess::kRead, "it is a character device, not a regular file", EINVAL},
      {d + "link", FileAccess::kRead, "it is a symbolic link, not a regular file", ELOOP},
      {d + "link", FileAccess::kCreate, "it is a symbolic link, not a regular file", ELOOP},
      {d + "dangling", FileAccess::kAppend, "it is a symbolic link, not a regular file", ELOOP},
      {d + "dangling", FileAccess::kCreateNew, "it is a symbolic link, not a regular file", ELOOP},
      {"", FileAccess::kRead, "no file name given", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(static_cast<int>(c.how)));
    std::string error;
    errno = 0;
    const int fd = open_named_file(c.path, c.how, &error);
    const int err = errno;
    EXPECT_EQ(fd >= 0, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (fd >= 0) {
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
      ::close(fd);
    } else {
      EXPECT_EQ(err, c.err);
    }
  }
  EXPECT_EQ(file_text(dir / "plain"), "TEXT");  // read, update and append cut nothing
  EXPECT_EQ(file_text(dir / "target"), "KEEP");
  EXPECT_FALSE(fs::exists(dir / "nothing"));
  fs::remove_all(dir);
}

// A directory and its missing parents are made each beneath the one above
// it: a link on the way is followed, one already there is used, and a file
// on the way or at the end is refused naming where.
TEST(FileOpen, DirectoriesAreMadeWithTheirParentsBeneathTheOneAbove) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "via");
  std::ofstream(dir / "plain") << "x";
  const struct {
    const char* what;
    fs::path path;
    bool ok;
    bool created;
    fs::path failed_at;  // when refused
    int err;
  } rows[] = {
      {"parents made", dir / "a/b/c", true, true, {}, 0},
      {"already there", dir / "a/b", true, false, {}, 0},
      {"through a link on the way", dir / "via/d/", true, true, {}, 0},
      {"a file at the end", dir / "plain", false, false, dir / "plain", ENOTDIR},
      {"a file on the way", dir / "plain/e", false, false, dir / "plain", ENOTDIR},
  };
  const mode_t old = ::umask(077);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    bool created = !r.created;
    std::string failed_at;
    EXPECT_EQ(make_directories(r.path.string(), 0750, &created, &failed_at), r.ok);
    EXPECT_EQ(created, r.created);
    if (!r.ok) {
      EXPECT_EQ(errno, r.err);
      EXPECT_EQ(failed_at, r.failed_at.string());
    }
  }
  ::umask(old);
  EXPECT_TRUE(fs::is_directory(dir / "real/d"));  // made where the link leads
  EXPECT_EQ(fs::status(dir / "a/b/c").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms(0750));
  fs::remove_all(dir);
}

TEST(FileOpen, CreateEmptiesAnExistingFileAndAppendWritesAtItsEnd) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  std::ofstream(dir / "old") << "OLD RUN";
  std::ofstream(dir / "log") << "FIRST\n";
  std::string error;
  int fd = open_named_file((dir / "old").string(), FileAccess::kCreate, &error);
  ASSERT_GE(fd, 0) << error;
  ::close(fd);
  EXPECT_EQ(file_text(dir / "old"), "");
  fd = open_named_file((dir / "log").string(), FileAccess::kAppend, &error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_EQ(::write(fd, "SECOND\n", 7), 7);
  ::close(fd);
  EXPECT_EQ(file_text(dir / "log"), "FIRST\nSECOND\n");
  fs::remove_all(dir);
}

// The type is learned before the open: a FIFO with a reader would accept a
// writer's open at once, and the reader would see the writer come and go.
// Refused unopened, it never does.
TEST(FileOpen, AFifoWithAReaderIsNeverOpened) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  const fs::path fifo = dir / "trace";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (FileAccess how : {FileAccess::kAppend, FileAccess::kCreate, FileAccess::kUpdate}) {
    std::string error;
    EXPECT_EQ(open_named_file(fifo.string(), how, &error), -1);
    EXPECT_EQ(error, "it is a FIFO, not a regular file");
  }
  // A writer that opened and closed the FIFO leaves the reader hung up.
  pollfd p{reader, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 0) << "the FIFO was opened for writing";
  ::close(reader);
  fs::remove_all(dir);
}

TEST_P(BeneathTest, NothingOutsideTheRootIsReached) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  const fs::path root = dir / "root";
  fs::create_directories(root / "GSM" / "MEDIA");
  fs::create_directories(dir / "outside");
  std::ofstream(root / "GSM" / "MEDIA" / "X.DST") << "INSIDE";
  std::ofstream(dir / "outside" / "X.DST") << "OUTSIDE";
  fs::create_directory_symlink(dir / "outside", root / "GSM" / "OUT");
  fs::create_directory_symlink("../..", root / "GSM" / "MEDIA" / "UP");
  std::ofstream(root / "GSM" / "FILE") << "";
  const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root_fd, 0);

  struct Case {
    std::string rel;
    std::string error;  // "" when it opens
    int err;
  };
  const std::string r = root.string();
  const Case cases[] = {
      {"GSM/MEDIA/X.DST", "", 0},
      {"./GSM//MEDIA/./X.DST", "", 0},
      {"GSM/OUT/X.DST", r + "/GSM/OUT is a symbolic link", ELOOP},
      {"GSM/MEDIA/UP/GSM/MEDIA/X.DST", r + "/GSM/MEDIA/UP is a symbolic link", ELOOP},
      {"GSM/../GSM/MEDIA/X.DST", "'..' leads out of " + r, EXDEV},
      {"/etc/hostname", "an absolute path leads out of its directory", EXDEV},
      {"GSM/NONE/X.DST", "No such file or directory", ENOENT},
      {"GSM/FILE/X.DST", r + "/GSM/FILE is not a directory", ENOTDIR},
      {"GSM/MEDIA", "it is a directory, not a regular file", EINVAL},
      {"", "it is a directory, not a regular file", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    std::string error;
    errno = 0;
    const int fd = open_beneath(root_fd, c.rel, FileAccess::kRead, &error, r);
    const int err = errno;
    EXPECT_EQ(error, c.error);
    if (fd >= 0) {
      EXPECT_EQ(read_fd(fd), "INSIDE");
      ::close(fd);
    } else {
      EXPECT_EQ(err, c.err);
    }
  }
  ::close(root_fd);
  fs::remove_all(dir);
}

// While the station opens a media file or the log, a directory on the way is
// swapped for a symbolic link to a directory outside the drive root and back,
// as fast as a thread can rename. Whatever the moment, nothing outside the
// root is read or written.
TEST_P(BeneathTest, ADirectorySwappedForALinkNeverLeadsOutside) {
  const fs::path dir = fresh_test_dir("kr7q-file");
  const fs::path root = dir / "root";
  const fs::path gsm = root / "GSM";
  fs::create_directories(gsm / "MEDIA");
  fs::create_directories(dir / "outside");
  std::ofstream(gsm / "MEDIA" / "X.DST") << "INSIDE";
  std::ofstream(gsm / "MEDIA" / "LOG.TXT") << "";
  std::ofstream(dir / "outside" / "X.DST") << "OUTSIDE";
  std::ofstream(dir / "outside" / "LOG.TXT") << "OUTSIDE";
  fs::create_directory_symlink(dir / "outside", gsm / "SWAP");

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const int g = ::open(gsm.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (!stop.load()) {
      // MEDIA and SWAP trade places: the real directory and the link.
      if (::renameat2(g, "MEDIA", g, "SWAP", RENAME_EXCHANGE) == 0) swaps.fetch_add(1);
    }
    ::close(g);
  });

  int read_inside = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string path, error;
    int fd = open_dos_file("C:\\GSM\\MEDIA\\X.DST", root.string(), FileAccess::kRead, &path, &error);
    if (fd >= 0) {
      const std::string text = read_fd(fd);
      ::close(fd);
      ASSERT_EQ(text, "INSIDE") << "a media file outside the drive root was read";
      ++read_inside;
    } else {
      ++refused;
    }
    fd = open_dos_file("C:\\GSM\\MEDIA\\LOG.TXT", root.string(), FileAccess::kCreate, &path, &error);
    if (fd >= 0) {
      ASSERT_EQ(::write(fd, "LOG", 3), 3);
      ::close(fd);
    }
  }
  stop.store(true);
  swapper.join();
  EXPECT_EQ(file_text(dir / "outside" / "LOG.TXT"), "OUTSIDE") << "the log overwrote a file outside";
  EXPECT_EQ(file_text(dir / "outside" / "X.DST"), "OUTSIDE");
  EXPECT_GT(swaps.load(), 0);
  // Both outcomes happened: the race was really run, not won by one side.
  EXPECT_GT(read_inside, 0);
  EXPECT_GT(refused, 0);
  fs::remove_all(dir);
}

// A new file is finished in the directory it was begun in: the path's
// directory swapped for a link to another meanwhile changes nothing, no
// file is left there, and the temporary name (its stem given) goes.
TEST(NewFileTest, IsFinishedInTheDirectoryHeldFromItsStart) {
  const fs::path dir = fresh_test_dir("kr7q-newfile");
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "elsewhere");
  NewFile f;
  std::string error;
  ASSERT_TRUE(f.create((dir / "a" / "LCK..ttyS0").string(), /*overwrite=*/false, &error, nullptr, "LTMP.")) << error;
  fs::rename(dir / "a", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "a");
  ASSERT_TRUE(f.commit("12\n", &error)) << error;
  EXPECT_EQ(file_text(dir / "moved" / "LCK..ttyS0"), "12\n");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "moved")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"LCK..ttyS0"});
  fs::remove_all(dir);
}

// Without overwrite a name taken while the file is written is kept; dropped
// unfinished, the temporary file goes and the name stays free.
TEST(NewFileTest, NeverReplacesANameTakenMeanwhileAndLeavesNothingWhenDropped) {
  const fs::path dir = fresh_test_dir("kr7q-newfile");
  const std::string late = (dir / "late").string();
  {
    NewFile f;
    std::string error;
    NewFile::Failure why = NewFile::Failure::kOther;
    ASSERT_TRUE(f.create(late, /*overwrite=*/false, &error, &why)) << error;
    std::ofstream(late) << "FIRST";
    EXPECT_FALSE(f.commit("SECOND", &error, &why));
    EXPECT_EQ(why, NewFile::Failure::kExists);
    EXPECT_EQ(file_text(late), "FIRST");
  }
  {
    NewFile f;
    std::string error;
    ASSERT_TRUE(f.create((dir / "dropped").string(), /*overwrite=*/false, &error)) << error;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"late"});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7q::testing

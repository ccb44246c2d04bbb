// A trim backup's file on disk: written only over a regular file or a new
// name, read only from a regular file, never through a link at its name.
#include "trimproc/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

namespace fs = std::filesystem;

TEST(BackupFile, OnlyARegularFileOrANewNameIsWrittenOrRead) {
  const fs::path dir = fresh_test_dir("kr7q-backup");
  std::ofstream(dir / "old.trim") << "OLD";
  std::ofstream(dir / "victim") << "KEEP";
  fs::create_symlink(dir / "victim", dir / "link.trim");
  fs::create_directory(dir / "dir.trim");
  ASSERT_EQ(::mkfifo((dir / "fifo.trim").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string write_error;  // "" when written
    std::string read_error;   // "" when read
  } rows[] = {
      {"old.trim", "", ""},
      {"new.trim", "", ""},
      {"link.trim", "it is a symbolic link, not a regular file", "it is a symbolic link, not a regular file"},
      {"dir.trim", "it is a directory, not a regular file", "it is a directory, not a regular file"},
      {"fifo.trim", "it is a FIFO, not a regular file", "it is a FIFO, not a regular file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = (dir / r.name).string();
    NewFile f;
    std::string error;
    const bool written = f.create(path, /*overwrite=*/true, &error) && f.commit("NEW\n", &error);
    EXPECT_EQ(written, r.write_error.empty());
    EXPECT_EQ(written ? "" : error, r.write_error);
    std::string text;
    error.clear();
    const bool read = read_small_file(path, 1024, &text, &error);
    EXPECT_EQ(read, r.read_error.empty());
    EXPECT_EQ(read ? text : error, read ? "NEW\n" : r.read_error);
  }
  EXPECT_EQ(file_text(dir / "victim"), "KEEP");
  EXPECT_TRUE(fs::is_symlink(dir / "link.trim"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7q::testing

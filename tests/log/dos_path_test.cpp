#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "log/temp_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

class DosPathTest : public testing::TempDirTest {};

TEST_F(DosPathTest, DriveLettersAndBackslashesMapToThisSystem) {
  struct Case {
    std::string dos, root, expected;
  };
  const Case cases[] = {
      {"C:\\GSM\\MEDIA\\X.DST", "/r", "/r/GSM/MEDIA/X.DST"},
      {"c:\\TRACE.TXT", "/r", "/r/TRACE.TXT"},
      {"D:\\TRACE.TXT", "/r", "/r/TRACE.TXT"},  // every letter is the same root
      {"C:TRACE.TXT", "/r", "/r/TRACE.TXT"},
      {"C:\\TRACE.TXT", "/r/", "/r/TRACE.TXT"},
      {"C:\\TRACE.TXT", ".", "./TRACE.TXT"},
      {"C:\\", "/r", "/r"},
      {"C:", "/r", "/r"},
      {"\\LOGS\\A.TXT", "/r", "/r/LOGS/A.TXT"},  // root of the current drive
      {"TRACE.TXT", "/r", "TRACE.TXT"},          // no drive: current directory
      {"LOGS\\A.TXT", "/r", "LOGS/A.TXT"},
      {"LOGS\\\\A.TXT", "/r", "LOGS/A.TXT"},
      {"LOGS/A.TXT", "/r", "LOGS/A.TXT"},
      {"/var/tmp/A.TXT", "/r", "/var/tmp/A.TXT"},
      {"1:\\A", "/r", "1:/A"},  // not a drive letter
      {"", "/r", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos + " on " + c.root);
    EXPECT_EQ(map_dos_path(c.dos, c.root), c.expected);
  }
}

TEST_F(DosPathTest, ExistingNamesAreFoundWhateverTheirCase) {
  fs::create_directories(dir_ / "root" / "Gsm" / "media");
  write(dir_ / "root" / "Gsm" / "media" / "box.dst", "");
  write(dir_ / "root" / "Gsm" / "media" / "EXACT.DST", "");
  const std::string root = (dir_ / "root").string();
  EXPECT_EQ(map_dos_path("C:\\GSM\\MEDIA\\BOX.DST", root), root + "/Gsm/media/box.dst");
  EXPECT_EQ(map_dos_path("C:\\GSM\\MEDIA\\EXACT.DST", root), root + "/Gsm/media/EXACT.DST");
  // A new file keeps the name as given, in the directory as it exists.
  EXPECT_EQ(map_dos_path("C:\\GSM\\MEDIA\\NEW.DST", root), root + "/Gsm/media/NEW.DST");
  EXPECT_EQ(map_dos_path("gsm\\x", "."), "gsm/x");  // nothing in the current directory
}

}  // namespace
}  // namespace kr7q

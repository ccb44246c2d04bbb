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
      {"/LOGS/A.TXT", "/r", "/r/LOGS/A.TXT"},  // a forward slash is a separator too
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

// Names that would take the station outside the drive root, or through a link
// to somewhere else, are refused; everything else maps as usual.
TEST_F(DosPathTest, ClimbingAboveTheStartAndLinksAreRefused) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root / "GSM" / "MEDIA");
  fs::create_directories(dir_ / "outside");
  write(dir_ / "outside" / "target", "KEEP");
  fs::create_symlink(dir_ / "outside" / "target", root / "LINK.TXT");
  fs::create_symlink(dir_ / "outside" / "nothing", root / "DANGLING.TXT");
  fs::create_symlink(dir_ / "outside", root / "GSM" / "OUT");
  const std::string r = root.string();
  struct Case {
    std::string dos;
    std::string expected;  // the mapped path, or the start of the refusal
    bool ok;
  };
  const Case cases[] = {
      {"C:\\GSM\\..\\X.TXT", r + "/X.TXT", true},
      {"C:\\GSM\\MEDIA\\..\\..\\X.TXT", r + "/X.TXT", true},
      {"C:\\.\\GSM\\.\\X.DST", r + "/GSM/X.DST", true},
      {"GSM\\..\\X.TXT", "X.TXT", true},
      {"C:\\..\\X.TXT", "'..' climbs above the drive root", false},
      {"C:\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\x", "'..' climbs above the drive root", false},
      {"C:\\GSM\\..\\..\\X.TXT", "'..' climbs above the drive root", false},
      {"\\..\\X.TXT", "'..' climbs above the drive root", false},
      {"C:..", "'..' climbs above the drive root", false},
      {"..\\X.TXT", "'..' climbs above the current directory", false},
      {"GSM\\..\\..", "'..' climbs above the current directory", false},
      {"C:\\LINK.TXT", r + "/LINK.TXT is a symbolic link", false},
      {"C:\\link.txt", r + "/LINK.TXT is a symbolic link", false},
      {"C:\\DANGLING.TXT", r + "/DANGLING.TXT is a symbolic link", false},
      {"C:\\GSM\\OUT\\TARGET", r + "/GSM/OUT is a symbolic link", false},
      {"C:\\GSM\\OUT\\..\\X.TXT", r + "/GSM/OUT is a symbolic link", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string path, error;
    EXPECT_EQ(resolve_dos_path(c.dos, r, &path, &error), c.ok);
    EXPECT_EQ(c.ok ? path : error, c.expected);
  }
  EXPECT_EQ(read(dir_ / "outside" / "target"), "KEEP");
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "nothing"));
}

}  // namespace
}  // namespace kr7q

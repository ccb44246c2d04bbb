#pragma once
#include <string>

namespace kr7q {

// Maps a DOS-style path ("C:\GSM\MEDIA\X.DST", "TRACE.TXT", "LOGS\A.TXT") to a
// path of this system: a backslash is a directory separator, and a leading
// drive letter with its colon ("C:") stands for drive_root (by default the
// current directory), whatever the letter. A path without a drive is relative
// to the current directory, as on DOS. Forward slashes are kept as separators.
std::string map_dos_path(const std::string& dos_path, const std::string& drive_root = ".");

}  // namespace kr7q

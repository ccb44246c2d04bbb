#pragma once
#include <string>

namespace kr7q {

// Maps a DOS-style path ("C:\GSM\MEDIA\X.DST", "TRACE.TXT", "LOGS\A.TXT") to a
// path of this system: a backslash is a directory separator, and a leading
// drive letter with its colon ("C:") stands for drive_root (by default the
// current directory), whatever the letter. A path without a drive is relative
// to the current directory, as on DOS. Forward slashes are kept as separators.
// A leading backslash without a drive ("\LOGS\A.TXT") is the root of the
// current drive, so it stands for drive_root too. DOS names are blind to case:
// where a named file or directory does not exist as spelt but one that differs
// only in case does, that one is used.
std::string map_dos_path(const std::string& dos_path, const std::string& drive_root = ".");

}  // namespace kr7q

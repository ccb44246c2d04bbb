#pragma once
#include <string>

#include "platform/file_open.h"

namespace kr7q {

// Maps a DOS-style path ("C:\GSM\MEDIA\X.DST", "TRACE.TXT", "LOGS\A.TXT") to a
// path of this system: a backslash (or a forward slash) is a directory
// separator, and a leading drive letter with its colon ("C:") stands for
// drive_root (by default the current directory), whatever the letter. A path
// without a drive is relative to the current directory, as on DOS. A leading
// separator without a drive ("\LOGS\A.TXT") is the root of the current drive,
// so it stands for drive_root too. DOS names are blind to case: where a named
// file or directory does not exist as spelt but one that differs only in case
// does, that one is used. No check is made: see resolve_dos_path.
std::string map_dos_path(const std::string& dos_path, const std::string& drive_root = ".");

// Maps dos_path as map_dos_path does and refuses a path the station must not
// touch: one whose ".." would climb above where it starts (the drive root for
// "C:\..." and "\...", the current directory otherwise), and one that passes
// through or ends in a symbolic link below that start (drive_root itself may
// be a link). Returns true with *path set to the mapped path; false with
// *error saying why in a few words ("'..' climbs above the drive root").
bool resolve_dos_path(const std::string& dos_path, const std::string& drive_root,
                      std::string* path, std::string* error);

// Opens one of the station's DOS-named files (the log; a media record file
// "C:\GSM\MEDIA\name.DST" with FileAccess::kRead): mapped and checked as
// resolve_dos_path does, then opened by open_beneath from the start's
// directory, so no directory swapped for a link meanwhile can lead the open
// outside it. Returns the descriptor, or -1 with *error saying why and errno
// at the cause (platform/file_open.h). *path is the mapped path whenever the
// name could be mapped (for the message), else empty.
int open_dos_file(const std::string& dos_path, const std::string& drive_root, FileAccess how,
                  std::string* path, std::string* error);

}  // namespace kr7q

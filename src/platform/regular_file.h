#pragma once
// Opening the station's own files (the log, a handset profile, media record
// files) so that a name which is not a plain file cannot hang or harm the
// bench: a FIFO would block the program with the handset powered, a serial
// device would have its power lines raised by the open, a directory or
// /dev/zero is no file to read or write.
#include <string>

namespace kr7q {

enum class FileAccess {
  kRead,    // read only; the file must exist
  kUpdate,  // read and write an existing file, nothing cut
  kCreate,  // read and write; created when missing, emptied when it exists
};

// Opens path as a regular file with close-on-exec and no controlling
// terminal. Anything that exists and is not a regular file (directory, FIFO,
// device, socket) is refused before it is opened; with follow_links false a
// symbolic link is refused too (even a dangling one), so its target is never
// written. Returns the open descriptor, or -1 with *error saying why in a few
// words ("it is a FIFO, not a regular file", "No such file or directory").
int open_regular_file(const std::string& path, FileAccess how, bool follow_links,
                      std::string* error);

}  // namespace kr7q

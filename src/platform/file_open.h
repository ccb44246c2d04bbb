#pragma once
// The one way the station opens a file it reads or writes by name: the log,
// media record files, the frame trace, session records, trim backups, lock
// files, a handset profile, a configuration file.
//
// A name on disk can be something other than the file meant, or change while
// it is being opened: a FIFO blocks an open (with the handset powered), a
// serial device has its power lines raised by any open, a directory or
// /dev/zero is no file to read, a symbolic link sends a write elsewhere. So:
//
// - the type of the last component is learned with fstatat (links not
//   followed) before any open; anything but a regular file, or a name that
//   does not exist yet when the file may be created, is refused unopened;
// - the open itself is made relative to a directory descriptor already held,
//   with O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, and a new file is
//   created with O_EXCL, so the name cannot be swapped for a link between the
//   look and the open;
// - fstat then confirms that the descriptor holds the file that was looked at
//   (same device and inode), and O_NONBLOCK is cleared again, so a short write
//   to a full disk stays an error.
//
// On failure every function returns -1, sets *error to a few words ("it is a
// FIFO, not a regular file", "No such file or directory", "GSM is a symbolic
// link") and leaves errno at the cause: ENOENT the name or a directory on the
// way is missing; EEXIST the name is taken (kCreateNew); ELOOP a symbolic link
// where none may be; EINVAL something that is not a regular file; EXDEV a path
// that would leave its root; else what the system said.
#include <sys/types.h>

#include <string>

namespace kr7q {

enum class FileAccess {
  kRead,       // read only; the file must exist
  kUpdate,     // read and write an existing file, nothing cut
  kCreate,     // read and write; created when missing, emptied when it exists
  kAppend,     // write only, at the end; created when missing
  kCreateNew,  // write only, at the end, into a file created now: a name
               // that exists (as anything, a dangling link too) is refused
};

// Opens a file whose path the user gave (--trace, --records, a backup FILE,
// --config, a profile): symbolic links on the way to it are followed (so
// /var/lock -> /run/lock keeps working), the last component must not be one.
// create_mode: permissions of a file created now (the umask applies).
// Returns the descriptor (the caller closes it) or -1 with *error and errno.
int open_named_file(const std::string& path, FileAccess how, std::string* error,
                    mode_t create_mode = 0666);

// The directory that holds path's last component, opened as an O_PATH
// descriptor (links on the way followed), for a caller that then opens or
// renames names in it (open_file_at, renameat) and so keeps working on the same
// directory whatever happens to the path meanwhile. *name gets the last
// component. A path ending in '/', ".", ".." or empty names no file: -1 with
// EISDIR. Returns the descriptor (the caller closes it) or -1 with *error.
int open_parent_dir(const std::string& path, std::string* name, std::string* error);

// Opens name, one component (no '/'), in the directory dir_fd (an O_PATH
// descriptor will do; AT_FDCWD is the current directory), as described at the
// top. Returns the descriptor or -1 with *error and errno.
int open_file_at(int dir_fd, const std::string& name, FileAccess how, std::string* error,
                 mode_t create_mode = 0666);

// Opens relative, a relative path with '/' separators, beneath root_fd, where
// no path may lead out: every directory on the way is below root_fd and none
// is a symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; on a
// kernel without openat2, a walk component by component with openat and
// O_NOFOLLOW from root_fd). "." and empty components are skipped; ".." is
// refused (EXDEV). The last component is opened by open_file_at. shown_root:
// how root_fd is named in messages ("" for none): a link on the way reads
// "<shown_root>/GSM/OUT is a symbolic link". Returns the descriptor or -1 with
// *error and errno.
int open_beneath(int root_fd, const std::string& relative, FileAccess how, std::string* error,
                 const std::string& shown_root = "", mode_t create_mode = 0666);

// For tests: open_beneath walks component by component as it does on a
// kernel without openat2 (true), or uses openat2 where the kernel has it
// (false, the default).
void force_path_walk(bool walk);

// Gives the file from_name in dir_fd the name to_name in the same directory
// when to_name is free, with no gap between a check and the rename: a file
// that holds to_name stays (renameat2 RENAME_NOREPLACE; on a file system
// without it, a second name by linkat, then the first removed). Neither name
// is followed if it is a link. Returns true, or false with errno (EEXIST: the
// name is taken).
bool rename_no_replace(int dir_fd, const std::string& from_name, const std::string& to_name);

// A file written whole or not at all: written into a temporary file created
// beside its name (in the directory held since create(), by open_file_at, so
// with O_CREAT | O_EXCL | O_NOFOLLOW), then given the name by commit(): the
// name then holds either the complete file or what it held before. An
// existing file is replaced only when asked for; otherwise it is never
// touched, also when it appears while the file is being written. Dropped
// without commit (a failed job, a signal), the temporary file is removed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Why create or commit failed.
  enum class Failure {
    kExists,  // path exists and replacing it was not asked for
    kOther,   // anything else: *error says what
  };
  // Creates the temporary file in path's directory, named temp_stem and six
  // random letters ("" for path's last component and a '.': "FILE.a8Zq0x").
  // overwrite: an existing regular file at path may be replaced by commit();
  // a name that is anything else (a link, a directory, a FIFO) never is.
  // Returns false with *error saying why ("it exists", "No such file or
  // directory") and *why (when given); nothing is created then.
  bool create(const std::string& path, bool overwrite, std::string* error, Failure* why = nullptr,
              const std::string& temp_stem = "");
  // Writes text, gives the file the permissions mode (the umask does not
  // apply), flushes it to disk and gives it the path's name (replacing a
  // file there only with overwrite). Returns false with *error and *why (the
  // temporary file is removed and the path left untouched).
  bool commit(const std::string& text, std::string* error, Failure* why = nullptr, mode_t mode = 0644);

 private:
  void discard();

  int dir_fd_ = -1;         // the directory of the file to be, held from create()
  std::string name_;        // the file to be, in dir_fd_
  std::string temp_;        // the temporary file in dir_fd_; empty when none
  int fd_ = -1;             // open on temp_
  bool overwrite_ = false;  // commit may replace an existing name_
};

// Makes the directory path with every missing parent, each created relative
// to the directory above it, held open from the walk's start (symbolic links
// on the way followed, as the directory's later opens follow them). mode:
// the permissions of each directory made, given it whatever the umask takes
// off. *created: whether path itself was made now. Returns true when path is
// a directory at the end; false with errno (ENOTDIR: something on the way or
// path itself is not a directory) and *failed_at, the part of path that
// could not be made or entered.
bool make_directories(const std::string& path, mode_t mode, bool* created, std::string* failed_at);

// What a file of this type is, for a message: "a directory", "a FIFO",
// "a character device", "a block device", "a socket", "a symbolic link",
// "a regular file".
const char* file_kind(mode_t mode);

}  // namespace kr7q

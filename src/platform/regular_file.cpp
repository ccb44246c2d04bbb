#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kr7q {

namespace {

// What a file of this type is, for a refusal ("a FIFO").
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string refusal(mode_t mode) {
  return std::string("it is ") + kind_of(mode) + ", not a regular file";
}

}  // namespace

int open_regular_file(const std::string& path, FileAccess how, bool follow_links,
                      std::string* error) {
  struct stat st;
  const int looked = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (looked == 0 && !S_ISREG(st.st_mode)) {
    *error = refusal(st.st_mode);
    return -1;
  }
  // A dangling link makes stat fail; it is refused when links are not followed
  // (lstat saw it) and otherwise fails below as a missing file.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!follow_links) flags |= O_NOFOLLOW;
  switch (how) {
    case FileAccess::kRead: flags |= O_RDONLY; break;
    case FileAccess::kUpdate: flags |= O_RDWR; break;
    case FileAccess::kCreate: flags |= O_RDWR | O_CREAT; break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    *error = errno == ELOOP ? refusal(S_IFLNK) : std::strerror(errno);
    return -1;
  }
  // The name may have been swapped between the look and the open: check what
  // was opened before anything is cut or written.
  if (::fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = refusal(st.st_mode);
    ::close(fd);
    return -1;
  }
  // Writes to a regular file do not block anyway; plain blocking mode keeps
  // short writes (a full disk) reported as errors.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (how == FileAccess::kCreate && ::ftruncate(fd, 0) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kr7q

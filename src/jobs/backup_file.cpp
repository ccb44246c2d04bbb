// The trim jobs' files: written through a temporary file and a rename, read
// only as a plain file of bounded size.
#include "jobs/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_open.h"

namespace kr7q {

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool NewFile::create(const std::string& path, bool overwrite, std::string* error, Failure* why) {
  discard();
  if (why) *why = Failure::kOther;
  // A name that exists and is no plain file (a directory, a FIFO, a device, a
  // symbolic link) is never replaced by a rename.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = std::string("it is ") + file_kind(st.st_mode) + ", not a regular file";
      return false;
    }
    // A good backup is never replaced by accident (a second backup after a
    // memory erase would destroy the only good copy).
    if (!overwrite) {
      if (why) *why = Failure::kExists;
      *error = "it exists (--overwrite replaces it)";
      return false;
    }
  }
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  path_ = path;
  temp_ = name.data();
  fd_ = fd;
  overwrite_ = overwrite;
  return true;
}

bool NewFile::commit(const std::string& text, std::string* error, Failure* why) {
  if (why) *why = Failure::kOther;
  if (fd_ < 0) {
    *error = "no file open";
    return false;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::strerror(n < 0 ? errno : EIO);
      discard();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // On disk before the rename, so a crash never leaves a short file under the name.
  ::fchmod(fd_, 0644);
  if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
    fd_ = -1;
    *error = std::strerror(errno);
    discard();
    return false;
  }
  fd_ = -1;
  if (overwrite_) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      *error = std::strerror(errno);
      discard();
      return false;
    }
    temp_.clear();
    return true;
  }
  // The finished file takes the name only when the name is free, with no gap
  // between a check and the write: a file that appeared meanwhile stays. A
  // file system without that kind of rename gets a second name (link), which
  // fails the same way on an existing name.
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    temp_.clear();
    return true;
  }
  int e = errno;
  if ((e == EINVAL || e == ENOSYS) && ::link(temp_.c_str(), path_.c_str()) == 0) {
    discard();  // the temporary name goes; the file stays under path_
    return true;
  }
  if (e == EINVAL || e == ENOSYS) e = errno;
  if (e == EEXIST && why) *why = Failure::kExists;
  *error = e == EEXIST ? "it exists (it appeared while the backup was read; --overwrite replaces it)"
                       : std::strerror(e);
  discard();
  return false;
}

bool read_small_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error) {
  const int fd = open_named_file(path, FileAccess::kRead, error);
  if (fd < 0) return false;
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) {
      *error = "it is larger than " + std::to_string(max_bytes / 1024) + " KB: no trim backup";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  *text = std::move(out);
  return true;
}

}  // namespace kr7q

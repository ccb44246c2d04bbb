#include "platform/file_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace kr7q {

namespace {

// Set by tests to take the path walk of kernels without openat2.
std::atomic<bool> g_force_walk{false};

// Fails with a text and an errno, for the one-line returns below.
int fail(std::string* error, const std::string& text, int err) {
  *error = text;
  errno = err;
  return -1;
}

int refuse_type(std::string* error, mode_t mode) {
  return fail(error, std::string("it is ") + file_kind(mode) + ", not a regular file",
              S_ISLNK(mode) ? ELOOP : EINVAL);
}

// Closes fd without touching errno (the cause of a failure being returned).
void close_keeping_errno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

int access_flags(FileAccess how) {
  switch (how) {
    case FileAccess::kRead: return O_RDONLY;
    case FileAccess::kUpdate:
    case FileAccess::kCreate: return O_RDWR;
    case FileAccess::kAppend:
    case FileAccess::kCreateNew: return O_WRONLY | O_APPEND;
  }
  return O_RDONLY;
}

bool may_create(FileAccess how) {
  return how == FileAccess::kCreate || how == FileAccess::kAppend || how == FileAccess::kCreateNew;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The directories below root_fd, walked one at a time: each is looked at
// without following it, then opened with O_NOFOLLOW from the one before, so
// a link put in place at any moment is never passed through.
int walk_dirs(int root_fd, const std::vector<std::string>& dirs, const std::string& shown_root,
              std::string* error) {
  int cur = ::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) return fail(error, std::strerror(errno), errno);
  std::string so_far = shown_root;
  for (const std::string& d : dirs) {
    so_far = join(so_far, d);
    struct stat st {};
    if (::fstatat(cur, d.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      ::close(cur);
      return fail(error, std::strerror(err), err);
    }
    if (S_ISLNK(st.st_mode)) {
      ::close(cur);
      return fail(error, so_far + " is a symbolic link", ELOOP);
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(cur);
      return fail(error, so_far + " is not a directory", ENOTDIR);
    }
    const int next = ::openat(cur, d.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(cur);
    // Made a link or something else since the look: never followed.
    if (next < 0) return fail(error, err == ENOENT ? std::strerror(err) : so_far + " changed while being opened", err);
    cur = next;
  }
  return cur;
}

// The directories below root_fd in one step where the kernel can do it.
int open_dirs_beneath(int root_fd, const std::vector<std::string>& dirs, const std::string& shown_root,
                      std::string* error) {
  if (!g_force_walk.load()) {
    std::string joined;
    for (const std::string& d : dirs) joined = join(joined, d);
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd, joined.empty() ? "." : joined.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Any other refusal is walked again, as safely, to name the directory
    // that stopped it ("GSM/OUT is a symbolic link").
    if (errno != ENOSYS && errno != ELOOP && errno != EXDEV && errno != ENOENT && errno != ENOTDIR)
      return fail(error, std::strerror(errno), errno);
  }
  return walk_dirs(root_fd, dirs, shown_root, error);
}

}  // namespace

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "of an unknown kind";
}

void force_path_walk(bool walk) { g_force_walk.store(walk); }

int open_file_at(int dir_fd, const std::string& name, FileAccess how, std::string* error, mode_t create_mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(error, "it is a directory, not a regular file", EISDIR);
  const int base = access_flags(how) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // A name that appears or goes between the look and the open is looked at
  // again; a few rounds, so a name changed without end cannot hold us here.
  for (int round = 0; round < 4; ++round) {
    struct stat seen {};
    int fd = -1;
    bool created = false;
    if (::fstatat(dir_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(seen.st_mode)) return refuse_type(error, seen.st_mode);
      if (how == FileAccess::kCreateNew) return fail(error, "it exists already", EEXIST);
      fd = ::openat(dir_fd, name.c_str(), base);
      if (fd < 0 && errno == ENOENT && may_create(how)) continue;
      if (fd < 0 && errno == ELOOP) return refuse_type(error, S_IFLNK);
      if (fd < 0) return fail(error, std::strerror(errno), errno);
    } else if (errno == ENOENT) {
      if (!may_create(how)) return fail(error, std::strerror(ENOENT), ENOENT);
      // O_EXCL: a name taken meanwhile (by a link too) is never opened.
      fd = ::openat(dir_fd, name.c_str(), base | O_CREAT | O_EXCL, create_mode);
      if (fd < 0 && errno == EEXIST && how != FileAccess::kCreateNew) continue;
      if (fd < 0 && errno == EEXIST) return fail(error, "it exists already", EEXIST);
      if (fd < 0) return fail(error, std::strerror(errno), errno);
      created = true;
    } else {
      return fail(error, std::strerror(errno), errno);
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(error, std::strerror(err), err);
    }
    if (!S_ISREG(held.st_mode)) {
      ::close(fd);
      return refuse_type(error, held.st_mode);
    }
    if (!created && (held.st_dev != seen.st_dev || held.st_ino != seen.st_ino)) {
      ::close(fd);
      continue;
    }
    // Writes to a regular file do not block anyway; blocking mode keeps a
    // short write (a full disk) an error rather than EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (how == FileAccess::kCreate && !created && ::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(error, std::strerror(err), err);
    }
    return fd;
  }
  return fail(error, "it kept changing while being opened", EAGAIN);
}

bool make_directories(const std::string& path, mode_t mode, bool* created, std::string* failed_at) {
  *created = false;
  failed_at->clear();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  int fd = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Names where the walk stopped; errno stays the cause.
  const auto fail = [&](const std::string& at) {
    const int err = errno;
    *failed_at = at;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  };
  if (fd < 0) return fail(path[0] == '/' ? "/" : ".");
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // One made meanwhile by another station starting at the same time is as good.
    const bool made = ::mkdirat(fd, part.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return fail(path.substr(0, slash));
    // The mode asked for, whatever the umask took off.
    if (made && ::fchmodat(fd, part.c_str(), mode, 0) != 0) return fail(path.substr(0, slash));
    const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return fail(path.substr(0, slash));
    ::close(fd);
    fd = next;
    if (path.find_first_not_of('/', slash) == std::string::npos) *created = made;
  }
  ::close(fd);
  return true;
}

int open_parent_dir(const std::string& path, std::string* name, std::string* error) {
  if (path.empty()) return fail(error, "no file name given", ENOENT);
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name->empty() || *name == "." || *name == "..")
    return fail(error, "it is a directory, not a regular file", EISDIR);
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error, std::strerror(errno), errno);
  return fd;
}

int open_named_file(const std::string& path, FileAccess how, std::string* error, mode_t create_mode) {
  std::string name;
  const int dir = open_parent_dir(path, &name, error);
  if (dir < 0) return -1;
  const int fd = open_file_at(dir, name, how, error, create_mode);
  close_keeping_errno(dir);
  return fd;
}

int open_beneath(int root_fd, const std::string& relative, FileAccess how, std::string* error,
                 const std::string& shown_root, mode_t create_mode) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/') {
      part += relative[i];
      continue;
    }
    if (part == "..") return fail(error, "'..' leads out of " + (shown_root.empty() ? "its directory" : shown_root), EXDEV);
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  if (!relative.empty() && relative[0] == '/') return fail(error, "an absolute path leads out of its directory", EXDEV);
  if (parts.empty()) return fail(error, "it is a directory, not a regular file", EISDIR);
  const std::string last = parts.back();
  parts.pop_back();
  const int dir = open_dirs_beneath(root_fd, parts, shown_root, error);
  if (dir < 0) return -1;
  const int fd = open_file_at(dir, last, how, error, create_mode);
  close_keeping_errno(dir);
  return fd;
}

bool rename_no_replace(int dir_fd, const std::string& from_name, const std::string& to_name) {
  if (::renameat2(dir_fd, from_name.c_str(), dir_fd, to_name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // linkat fails on a taken name the same way; it follows no link (no AT_SYMLINK_FOLLOW).
  if (::linkat(dir_fd, from_name.c_str(), dir_fd, to_name.c_str(), 0) != 0) return false;
  ::unlinkat(dir_fd, from_name.c_str(), 0);
  return true;
}

NewFile::~NewFile() {
  discard();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void NewFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  temp_.clear();
}

namespace {

// Six letters or digits from the kernel's random source, for a temporary
// name another program cannot guess ahead.
std::string random_tail() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Never short for so few bytes; the clock and pid are a fallback only,
    // and O_EXCL keeps even a guessed name safe.
    uint64_t seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::time(nullptr));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed >>= 7);
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

}  // namespace

bool NewFile::create(const std::string& path, bool overwrite, std::string* error, Failure* why,
                     const std::string& temp_stem) {
  discard();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  if (why) *why = Failure::kOther;
  std::string name;
  const int dir = open_parent_dir(path, &name, error);
  if (dir < 0) return false;
  // A name that exists and is no plain file (a directory, a FIFO, a device, a
  // symbolic link) is never replaced by a rename.
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      ::close(dir);
      refuse_type(error, st.st_mode);
      return false;
    }
    // A good file is never replaced by accident (a second trim backup after a
    // memory erase would destroy the only good copy).
    if (!overwrite) {
      ::close(dir);
      if (why) *why = Failure::kExists;
      *error = "it exists (--overwrite replaces it)";
      return false;
    }
  }
  const std::string stem = temp_stem.empty() ? name + "." : temp_stem;
  for (int round = 0; round < 8; ++round) {
    const std::string temp = stem + random_tail();
    const int fd = open_file_at(dir, temp, FileAccess::kCreateNew, error, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *error = std::strerror(errno);
      close_keeping_errno(dir);
      return false;
    }
    dir_fd_ = dir;
    name_ = name;
    temp_ = temp;
    fd_ = fd;
    overwrite_ = overwrite;
    return true;
  }
  ::close(dir);
  *error = "no free temporary name beside it";
  return false;
}

bool NewFile::commit(const std::string& text, std::string* error, Failure* why, mode_t mode) {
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
  ::fchmod(fd_, mode);
  if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
    fd_ = -1;
    *error = std::strerror(errno);
    discard();
    return false;
  }
  fd_ = -1;
  if (overwrite_) {
    if (::renameat(dir_fd_, temp_.c_str(), dir_fd_, name_.c_str()) != 0) {
      *error = std::strerror(errno);
      discard();
      return false;
    }
    temp_.clear();
    return true;
  }
  // The finished file takes the name only when the name is free: a file that
  // appeared meanwhile stays.
  if (rename_no_replace(dir_fd_, temp_, name_)) {
    temp_.clear();
    return true;
  }
  const int e = errno;
  if (e == EEXIST && why) *why = Failure::kExists;
  *error = e == EEXIST ? "it exists (it appeared while the backup was read; --overwrite replaces it)"
                       : std::strerror(e);
  discard();
  return false;
}

}  // namespace kr7q

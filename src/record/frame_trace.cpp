#include "record/frame_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/file_open.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// What a frame on the handset's channel is, by its message id.
const char* kind_of(const uint8_t* f, size_t n) {
  if (n < 4) return "FRAME";
  switch (f[3]) {
    case 0x10: return "ACK";
    case 0x1A: return "ANSWER";
    case 0x1F: return "NAK";
    case 0x20: return "STATUS";
    case 0x5A: return "START-UP";
    default: return "FRAME";
  }
}

// Hex, then the bytes as printable ASCII between bars ('.' for the others).
std::string hex_and_ascii(const uint8_t* f, size_t n) {
  std::string out = hex_bytes(f, n);
  out += " |";
  for (size_t i = 0; i < n; ++i) out += (f[i] >= 0x20 && f[i] < 0x7F) ? static_cast<char>(f[i]) : '.';
  out += '|';
  return out;
}

}  // namespace

bool FrameTrace::open(const std::string& path, int keep, int64_t max_bytes, std::string* error) {
  close();
  problem_.clear();
  path_ = path;
  keep_ = keep < 0 ? 0 : keep;
  max_bytes_ = max_bytes < 1 ? 1 : max_bytes;
  // The directory is held for the rotation, so every name it renames or
  // creates is in the directory that was opened, whatever the path does.
  std::string why;
  dir_fd_ = open_parent_dir(path, &name_, &why);
  if (dir_fd_ >= 0) fd_ = open_file_at(dir_fd_, name_, FileAccess::kAppend, &why, 0644);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    *error = "cannot open the trace file " + path + ": " + (fd_ < 0 ? why : std::strerror(errno));
    close();
    return false;
  }
  size_ = st.st_size;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  torn_ = false;
  return true;
}

FrameTrace::~FrameTrace() {
  close();
  if (freeing_.joinable()) freeing_.join();
}

void FrameTrace::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

void FrameTrace::free_later(int fd) {
  if (fd < 0) return;
  // The one before has long finished: a rotation comes once a file is full.
  if (freeing_.joinable()) freeing_.join();
  try {
    freeing_ = std::thread([fd] { ::close(fd); });
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to be had: freed here after all
  }
}

std::string FrameTrace::sent_text(const char* name, const uint8_t* frame, size_t n) {
  char head[64];
  std::snprintf(head, sizeof head, "> %-*s ", kNameWidth, name ? name : "");
  return head + hex_bytes(frame, n);
}

std::string FrameTrace::received_text(const uint8_t* frame, size_t n) {
  return std::string("< ") + kind_of(frame, n) + " " + hex_and_ascii(frame, n);
}

void FrameTrace::frame_sent(const char* name, const uint8_t* frame, size_t n) {
  if (fd_ >= 0) write_line(sent_text(name, frame, n));
}

void FrameTrace::frame_received(const uint8_t* frame, size_t n) {
  if (fd_ >= 0) write_line(received_text(frame, n));
}

void FrameTrace::frame_dropped(const uint8_t* frame, size_t n) {
  if (fd_ >= 0) write_line("< OTHER-CHANNEL " + hex_and_ascii(frame, n) + " (dropped)");
}

void FrameTrace::bytes_skipped(const uint8_t* bytes, size_t shown, size_t total) {
  if (fd_ < 0 || total == 0) return;
  if (shown > total) shown = total;
  write_line("! SKIPPED " + std::to_string(total) + (total == 1 ? " byte: " : " bytes: ") +
             hex_bytes(bytes, shown) + (shown < total ? " ..." : ""));
}

void FrameTrace::frame_cut(const uint8_t* bytes, size_t n) {
  if (fd_ >= 0) write_line("! CUT OFF " + hex_bytes(bytes, n) + " (the frame did not complete in time)");
}

void FrameTrace::note(char mark, const std::string& text) {
  if (fd_ >= 0) write_line(std::string(1, mark) + " " + text);
}

void FrameTrace::write_line(const std::string& text) {
  const std::string line = utc_stamp(clock_.wall_ms()) + " " + text + "\n";
  const auto len = static_cast<int64_t>(line.size());
  if (size_ > 0 && size_ + len > max_bytes_ && !rotate()) return;
  // One write per line: a line is whole on disk or not there at all.
  // After a line cut short the next one starts on a line of its own.
  const std::string out = torn_ ? "\n" + line : line;
  const ssize_t w = ::write(fd_, out.data(), out.size());
  if (w > 0) size_ += w;
  torn_ = w > 0 ? w != static_cast<ssize_t>(out.size()) : torn_;
  // A failed write (a full disk) is told once; later lines are still tried.
  if (w != static_cast<ssize_t>(out.size()) && problem_.empty())
    problem_ = "the trace " + path_ + " is incomplete (writing: " + std::strerror(w < 0 ? errno : ENOSPC) + ")";
}

bool FrameTrace::rotate() {
  // The file the rotation drops (FILE.<keep>, or FILE itself with keep 0)
  // stays referenced here until the renames are done and is released on the
  // freeing thread, so no rename or unlink frees its blocks inside the
  // exchange. O_PATH holds the file without opening it: a device put at the
  // name is not opened (its lines not raised).
  int dropped = -1;
  if (keep_ >= 1) {
    dropped = ::openat(dir_fd_, (name_ + "." + std::to_string(keep_)).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd_);
  } else {
    dropped = fd_;
  }
  fd_ = -1;
  struct Release {
    FrameTrace* trace;
    int fd;
    ~Release() { trace->free_later(fd); }
  } release{this, dropped};
  // Only regular files move: a link, a FIFO or a directory given one of the
  // names stops the trace instead of being moved or written through.
  auto not_a_trace = [this](const std::string& name, bool* missing) {
    struct stat st {};
    *missing = ::fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (*missing || S_ISREG(st.st_mode)) return false;
    stop("rotating " + path_ + ": " + name + " is " + file_kind(st.st_mode) + ", not a trace file");
    return true;
  };
  bool missing = false;
  // Oldest first, so no file is overwritten before it has moved on.
  for (int i = keep_ - 1; i >= 1; --i) {
    const std::string from = name_ + "." + std::to_string(i);
    const std::string to = name_ + "." + std::to_string(i + 1);
    if (not_a_trace(from, &missing)) return false;
    if (!missing && ::renameat(dir_fd_, from.c_str(), dir_fd_, to.c_str()) != 0 && errno != ENOENT) {
      fail("rotating " + from, errno);
      return false;
    }
  }
  // The file itself moves only while its name is still the file this trace
  // wrote: anything put in its place is left alone.
  struct stat st {};
  if (not_a_trace(name_, &missing)) return false;
  if (!missing && (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev_ ||
                   st.st_ino != ino_)) {
    stop("rotating " + path_ + ": it was replaced by another file");
    return false;
  }
  if (!missing && keep_ >= 1) {
    const std::string first = name_ + ".1";
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, first.c_str()) != 0) {
      fail("rotating " + path_, errno);
      return false;
    }
  } else if (!missing && ::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
    fail("starting a new " + path_, errno);
    return false;
  }
  // A new file under the name, never one that appeared there meanwhile.
  std::string why;
  fd_ = open_file_at(dir_fd_, name_, FileAccess::kCreateNew, &why, 0644);
  struct stat now {};
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) {
    stop("starting a new " + path_ + ": " + (fd_ < 0 ? why : std::strerror(errno)));
    return false;
  }
  dev_ = now.st_dev;
  ino_ = now.st_ino;
  size_ = 0;
  torn_ = false;
  return true;
}

void FrameTrace::fail(const std::string& what, int err) { stop(what + ": " + std::strerror(err)); }

void FrameTrace::stop(const std::string& why) {
  if (problem_.empty()) problem_ = "the trace " + path_ + " stopped (" + why + ")";
  close();
}

}  // namespace kr7q

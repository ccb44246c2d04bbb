#include "record/frame_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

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
  // Non-blocking for the open only: a FIFO without a reader must be refused,
  // not hang the start.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    *error = "cannot open the trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  ::fcntl(fd_, F_SETFL, O_WRONLY | O_APPEND);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the trace file " + path + " is not a regular file";
    close();
    return false;
  }
  size_ = st.st_size;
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
  // The file rotation drops (FILE.<keep>, or FILE itself with keep 0) stays
  // open here until the renames are done, so no rename or truncation frees it
  // inside the exchange.
  int dropped = -1;
  if (keep_ >= 1) {
    dropped = ::open((path_ + "." + std::to_string(keep_)).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(fd_);
  } else {
    dropped = fd_;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      fd_ = -1;
      ::close(dropped);
      fail("starting a new " + path_, errno);
      return false;
    }
  }
  fd_ = -1;
  // Oldest first, so no file is overwritten before it has moved on.
  for (int i = keep_ - 1; i >= 1; --i) {
    const std::string from = path_ + "." + std::to_string(i);
    const std::string to = path_ + "." + std::to_string(i + 1);
    if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      free_later(dropped);
      fail("rotating " + from, errno);
      return false;
    }
  }
  if (keep_ >= 1) {
    const std::string first = path_ + ".1";
    if (::rename(path_.c_str(), first.c_str()) != 0) {
      free_later(dropped);
      fail("rotating " + path_, errno);
      return false;
    }
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
  free_later(dropped);
  if (fd_ < 0) {
    fail("starting a new " + path_, errno);
    return false;
  }
  size_ = 0;
  torn_ = false;
  return true;
}

void FrameTrace::fail(const std::string& what, int err) {
  if (problem_.empty())
    problem_ = "the trace " + path_ + " stopped (" + what + ": " + std::strerror(err) + ")";
  close();
}

}  // namespace kr7q

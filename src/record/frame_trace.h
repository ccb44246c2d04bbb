#pragma once
// The frame trace (--trace FILE): one readable line per link event, time-stamped
// in UTC to the millisecond, appended and on disk (write(2), no user-space
// buffer) before the call returns. It shows whole frames, never single bytes:
//
//   2026-12-23T14:03:43.512Z > GET_IMEI       00 80 01 90
//   2026-12-23T14:03:43.530Z < ANSWER 00 80 11 1A 33 35 ... |.....3537...|
//   2026-12-23T14:03:44.020Z = DTR on
//   2026-12-23T14:03:49.100Z ! NAK 01:DATA OUT OF RANGE
//
// '>' frame sent, '<' frame received, '=' power lines and port, '!' what went
// wrong (NAK, time-out, garbage skipped, cut-off frames, port failures).
//
// The file is kept below a size by rotation: when the next line would take it
// past max_bytes, FILE becomes FILE.1, FILE.1 becomes FILE.2 and so on up to
// FILE.<keep> (the oldest is dropped), and a new FILE is started. Only
// regular files are moved, FILE only while it is still the file the trace
// wrote, and the new FILE is created afresh: a link, FIFO or directory put at
// one of the names stops the trace (problem() says so) and is left alone.
// Freeing the dropped file's blocks can take milliseconds on a large file: it
// is held open over the renames and closed by a thread of its own, so the
// exchange that wrote the line never waits for it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace kr7q {

class FrameTrace {
 public:
  static constexpr int kDefaultKeep = 5;                       // older files kept
  static constexpr int64_t kDefaultMaxBytes = 10LL * 1000 * 1000;  // per file
  static constexpr int kNameWidth = 14;  // command names are padded to this

  explicit FrameTrace(Clock& clock) : clock_(clock) {}
  ~FrameTrace();
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

  // Opens path for appending (created when missing). keep: older files kept
  // (0 to 99); max_bytes: size limit of one file (at least 1). Anything at
  // path but a regular file or a new name (a terminal, a FIFO, a directory, a
  // symbolic link) is refused without being opened. Returns false with the
  // reason in *error when the file cannot be opened.
  bool open(const std::string& path, int keep, int64_t max_bytes, std::string* error);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // A frame the station sent for command name (the whole frame).
  void frame_sent(const char* name, const uint8_t* frame, size_t n);
  // A whole frame received on the handset's channel.
  void frame_received(const uint8_t* frame, size_t n);
  // A whole frame of another channel, dropped.
  void frame_dropped(const uint8_t* frame, size_t n);
  // total bytes skipped while hunting for a frame's start; the first shown of
  // them are listed.
  void bytes_skipped(const uint8_t* bytes, size_t shown, size_t total);
  // A frame that stopped before its end (the receive time ran out).
  void frame_cut(const uint8_t* bytes, size_t n);
  // '=' line (power lines, port) or '!' line (failures): the text as given.
  void note(char mark, const std::string& text);

  // The line texts without the time stamp, as written after it.
  static std::string sent_text(const char* name, const uint8_t* frame, size_t n);
  static std::string received_text(const uint8_t* frame, size_t n);

  // The first failure to write (later lines are still tried) or to rotate
  // (then the trace stops); empty if none.
  const std::string& problem() const { return problem_; }

 private:
  void write_line(const std::string& text);
  bool rotate();
  // Closes fd, the last reference to a dropped file, on the freeing thread.
  void free_later(int fd);
  // Stops the trace with the first problem: what failed and the system's reason.
  void fail(const std::string& what, int err);
  // Stops the trace with the first problem: why, in words.
  void stop(const std::string& why);

  Clock& clock_;
  std::string path_;        // the trace file as given, for messages
  std::string name_;        // its last component, in dir_fd_
  int dir_fd_ = -1;         // the directory holding it (O_PATH), -1 when off
  dev_t dev_ = 0;           // the current file's device and inode, so rotation
  ino_t ino_ = 0;           //   moves only the file this trace wrote
  int keep_ = kDefaultKeep; // older files kept beside it
  int64_t max_bytes_ = kDefaultMaxBytes;  // size limit of one file
  int64_t size_ = 0;        // bytes in the current file
  int fd_ = -1;             // the open file, -1 when off
  bool torn_ = false;       // the last line was cut short by a failed write
  std::string problem_;     // first failure, for the technician
  std::thread freeing_;     // closes the last dropped file; joined before the next and at the end
};

}  // namespace kr7q

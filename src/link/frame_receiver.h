#pragma once
// The link's frame receiver: bytes in, whole frames out, no port. A frame is
// 00, a channel byte, a count n (at least 1) and n more bytes; bytes before a
// start byte are skipped (and kept for the trace), and a zero count starts a
// new frame at that byte. The frame is assembled in the receiver's own
// buffer, so bytes past a short frame's end stay what earlier, longer frames
// left there. It also keeps what the handset's status reports said, and
// knows the kinds of frame the link answers to.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kr7q {

class FrameReceiver {
 public:
  // What one byte made of the frame being assembled.
  enum class Step {
    kMore,      // the frame goes on (or is still hunted for)
    kComplete,  // the frame is whole: frame_len() bytes from the buffer's start
  };
  static constexpr size_t kBufferBytes = 260;  // the longest frame is 258 bytes
  static constexpr size_t kStatusBytes = 9;    // bytes of a status report kept

  // Starts hunting for a frame; the skipped bytes are kept.
  void start() {
    state_ = kHunting;
    pos_ = 0;
    frame_len_ = 0;
  }
  // Files byte b into the buffer. Returns kComplete when it ends a frame; the
  // receiver then stays complete until start().
  Step feed(uint8_t b) {
    // pos_ stays below the longest frame (258 bytes) in every state, so the
    // buffer is never overrun whatever the line delivers.
    buf_[pos_++] = b;
    switch (state_) {
      case kHunting:
        if (b == 0x00) {
          state_ = kChannel;
        } else {
          pos_ = 0;
          skip(b);
        }
        break;
      case kChannel:
        state_ = kCount;
        break;
      case kCount:
        if (b >= 1) {
          frame_len_ = b + 3;
          state_ = kData;
        } else {
          // A zero count is the start byte of a new frame; the two bytes
          // before it were no frame.
          skip(buf_[0]);
          skip(buf_[1]);
          state_ = kChannel;
          pos_ = 1;
        }
        break;
      case kData:
        if (pos_ >= frame_len_) {
          state_ = kComplete_;
          return Step::kComplete;
        }
        break;
      default:
        break;
    }
    return Step::kMore;
  }
  // Between frames: no byte of one taken yet.
  bool hunting() const { return state_ == kHunting; }
  bool complete() const { return state_ == kComplete_; }
  // Bytes of the current frame in the buffer so far.
  int taken() const { return pos_; }
  // The whole frame's length, once its count byte came.
  int frame_len() const { return frame_len_; }

  // The buffer, all kBufferBytes of it: the last frame from byte 0 (answer
  // data from byte 4), or as much of one as came before it was cut off.
  const unsigned char* buffer() const { return buf_; }
  // The last frame as its count byte gives it (count + 3 bytes).
  std::span<const uint8_t> last_frame() const { return {buf_, static_cast<size_t>(buf_[2]) + 3}; }

  // Kinds of frame, by their first four bytes (f: at least four bytes).
  static bool is_ack(const unsigned char* f) { return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x01 && f[3] == 0x10; }
  static bool is_nak(const unsigned char* f) { return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x02 && f[3] == 0x1F; }
  static bool is_startup(const unsigned char* f) {
    return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x01 && f[3] == 0x5A;
  }
  static bool is_status(const unsigned char* f) {
    return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x03 && f[3] == 0x20;
  }
  // An answer with data: message id 1A.
  static bool is_answer(const unsigned char* f) { return f[3] == 0x1A; }
  // The NAK text for code ("NAK 01:DATA OUT OF RANGE"), or nullptr for a
  // code without one (0x0E and above).
  static const char* nak_text(int code);

  // Files the last frame: a status report keeps its first kStatusBytes, its
  // sub-code and, with sub-code 8, the power-on status; any other frame
  // changes nothing.
  void file_status() {
    if (!is_status(buf_)) return;
    std::memcpy(status_, buf_, kStatusBytes);
    sub_status_ = buf_[4];
    if (buf_[4] == 8) power_status_ = buf_[5];
  }
  // The first kStatusBytes of the last status report (zeros: none since the
  // reset).
  std::span<const uint8_t, kStatusBytes> status_report() const { return std::span<const uint8_t, kStatusBytes>(status_); }
  // Sub-code of the last status report; -1: none since the reset.
  int sub_status() const { return sub_status_; }
  // Power-on status of the last status report with sub-code 8; -1: none.
  int power_status() const { return power_status_; }
  // A new power-up: buffer and status report zeros, sub-code and power-on
  // status -1. The frame under way and the skipped bytes are kept.
  void reset() {
    std::memset(buf_, 0, sizeof buf_);
    std::memset(status_, 0, sizeof status_);
    sub_status_ = -1;
    power_status_ = -1;
  }

  // A byte dropped outside any frame (also one drained from the line).
  void skip(uint8_t b) {
    if (skipped_n_ < sizeof skipped_) skipped_[skipped_n_] = b;
    ++skipped_n_;
  }
  // The skipped bytes kept (at most kSkippedKept of them), how many there
  // were in all, and forgetting them once traced.
  static constexpr size_t kSkippedKept = 64;
  const unsigned char* skipped() const { return skipped_; }
  size_t skipped_kept() const { return skipped_n_ < sizeof skipped_ ? skipped_n_ : sizeof skipped_; }
  size_t skipped_count() const { return skipped_n_; }
  void clear_skipped() { skipped_n_ = 0; }

 private:
  enum State { kHunting, kChannel, kCount, kData, kComplete_ };
  State state_ = kHunting;
  int pos_ = 0;
  int frame_len_ = 0;
  unsigned char buf_[kBufferBytes]{};
  unsigned char status_[kStatusBytes]{};
  int sub_status_ = -1;
  int power_status_ = -1;
  unsigned char skipped_[kSkippedKept]{};
  size_t skipped_n_ = 0;
};

}  // namespace kr7q

#pragma once
// The link's frame receiver: bytes in, whole frames out, no port. A frame is
// 00, a channel byte, a count n (at least 1) and n more bytes; bytes before a
// start byte are skipped (and kept for the trace), and a zero count starts a
// new frame at that byte. The frame is assembled in a buffer the caller
// holds (the link's sfa_r_param), so bytes past a short frame's end stay
// what earlier, longer frames left there.
#include <cstddef>
#include <cstdint>

namespace kr7q {

class FrameReceiver {
 public:
  // What one byte made of the frame being assembled.
  enum class Step {
    kMore,      // the frame goes on (or is still hunted for)
    kComplete,  // the frame is whole: frame_len() bytes from the buffer's start
  };
  static constexpr size_t kBufferBytes = 260;  // the longest frame is 258 bytes

  // Starts hunting for a frame; the skipped bytes are kept.
  void start() {
    state_ = kHunting;
    pos_ = 0;
    frame_len_ = 0;
  }
  // Files byte b into buf (kBufferBytes long). Returns kComplete when it
  // ends a frame; the receiver then stays complete until start().
  Step feed(uint8_t b, unsigned char* buf) {
    // pos_ stays below the longest frame (258 bytes) in every state, so the
    // buffer is never overrun whatever the line delivers.
    buf[pos_++] = b;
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
          skip(buf[0]);
          skip(buf[1]);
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
  unsigned char skipped_[kSkippedKept]{};
  size_t skipped_n_ = 0;
};

}  // namespace kr7q

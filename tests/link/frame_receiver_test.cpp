// The frame receiver without any port: bytes in, frames out.
#include "link/frame_receiver.h"

#include <gtest/gtest.h>

#include <vector>


namespace kr7q::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds every byte of line, starting again after each whole frame, as the
// link does for a frame it drops. Returns the frames, whole, in order.
std::vector<Bytes> frames_of(const Bytes& line, FrameReceiver& rx) {
  std::vector<Bytes> out;
  rx.start();
  for (uint8_t b : line) {
    if (rx.feed(b) != FrameReceiver::Step::kComplete) continue;
    out.emplace_back(rx.buffer(), rx.buffer() + rx.frame_len());
    rx.start();
  }
  return out;
}

TEST(FrameReceiver, FindsWholeFramesSkippingWhatIsNoFrame) {
  const struct {
    const char* what;
    Bytes line;
    std::vector<Bytes> frames;
    Bytes skipped;   // the bytes kept for the trace
    bool hunting;    // between frames at the end (else a frame is cut off)
  } rows[] = {
      {"an acknowledgement", {0x00, 0x80, 0x01, 0x10}, {{0x00, 0x80, 0x01, 0x10}}, {}, true},
      {"noise before it", {0xFF, 0x13, 0x00, 0x80, 0x01, 0x10}, {{0x00, 0x80, 0x01, 0x10}}, {0xFF, 0x13}, true},
      {"a zero count starts again", {0x00, 0x80, 0x00, 0x80, 0x01, 0x10}, {{0x00, 0x80, 0x01, 0x10}}, {0x00, 0x80},
       true},
      {"two frames, another channel's too",
       {0x00, 0x81, 0x02, 0x1A, 0x05, 0x00, 0x80, 0x02, 0x1F, 0x03},
       {{0x00, 0x81, 0x02, 0x1A, 0x05}, {0x00, 0x80, 0x02, 0x1F, 0x03}},
       {},
       true},
      {"cut off", {0x00, 0x80, 0x03, 0x20}, {}, {}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    FrameReceiver rx;
    EXPECT_EQ(frames_of(r.line, rx), r.frames);
    EXPECT_EQ(Bytes(rx.skipped(), rx.skipped() + rx.skipped_kept()), r.skipped);
    EXPECT_EQ(rx.hunting(), r.hunting);
  }
}

// A line of noise never overruns the buffer, and the skipped bytes beyond
// those kept are counted; the longest frame fits.
TEST(FrameReceiver, NoiseAndTheLongestFrameStayInTheBuffer) {
  FrameReceiver rx;
  Bytes line(1000, 0x55);
  Bytes longest = {0x00, 0x80, 0xFF};
  longest.resize(258, 0xA5);
  line.insert(line.end(), longest.begin(), longest.end());
  const std::vector<Bytes> frames = frames_of(line, rx);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], longest);
  EXPECT_EQ(rx.skipped_count(), 1000u);
  EXPECT_EQ(rx.skipped_kept(), FrameReceiver::kSkippedKept);
}

}  // namespace
}  // namespace kr7q::testing

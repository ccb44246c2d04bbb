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

// Each frame filed: a status report keeps its first nine bytes and its
// sub-code, and with sub-code 8 the power-on status; other frames change
// nothing. A reset forgets all of it and the last frame.
TEST(FrameReceiver, StatusReportsAreFiledAndAResetForgetsThem) {
  const struct {
    const char* what;
    Bytes frame;
    int sub;
    int power;
    uint8_t status5;  // byte 5 of the status report kept
  } rows[] = {
      {"power-on status", {0x00, 0x80, 0x03, 0x20, 0x08, 0x05}, 8, 5, 0x05},
      {"another sub-code: the power-on status stays", {0x00, 0x80, 0x03, 0x20, 0x02, 0x07}, 2, 5, 0x07},
      {"an acknowledgement changes nothing", {0x00, 0x80, 0x01, 0x10}, 2, 5, 0x07},
      {"nor does an answer", {0x00, 0x80, 0x03, 0x1A, 0x08, 0x01}, 2, 5, 0x07},
  };
  FrameReceiver rx;
  EXPECT_EQ(rx.sub_status(), -1);
  EXPECT_EQ(rx.power_status(), -1);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(frames_of(r.frame, rx).size(), 1u);
    EXPECT_EQ(Bytes(rx.last_frame().begin(), rx.last_frame().end()), r.frame);
    rx.file_status();
    EXPECT_EQ(rx.sub_status(), r.sub);
    EXPECT_EQ(rx.power_status(), r.power);
    EXPECT_EQ(rx.status_report()[5], r.status5);
  }
  EXPECT_EQ(Bytes(rx.status_report().begin(), rx.status_report().begin() + 4), (Bytes{0x00, 0x80, 0x03, 0x20}));
  rx.reset();
  EXPECT_EQ(rx.sub_status(), -1);
  EXPECT_EQ(rx.power_status(), -1);
  EXPECT_EQ(rx.status_report()[5], 0);
  EXPECT_EQ(rx.last_frame().size(), 3u);  // a count of zero: no frame
}

// The kinds of frame the link answers to, and the NAK texts by code.
TEST(FrameReceiver, KnowsTheFramesTheLinkAnswersTo) {
  const struct {
    Bytes f;
    bool ack, nak, startup, status, answer;
  } rows[] = {
      {{0x00, 0x80, 0x01, 0x10}, true, false, false, false, false},
      {{0x00, 0x80, 0x02, 0x1F}, false, true, false, false, false},
      {{0x00, 0x80, 0x01, 0x5A}, false, false, true, false, false},
      {{0x00, 0x80, 0x03, 0x20}, false, false, false, true, false},
      {{0x00, 0x80, 0x05, 0x1A}, false, false, false, false, true},
      {{0x00, 0x02, 0x01, 0x10}, false, false, false, false, false},  // another channel's acknowledgement
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FrameReceiver::is_ack(r.f.data()), r.ack);
    EXPECT_EQ(FrameReceiver::is_nak(r.f.data()), r.nak);
    EXPECT_EQ(FrameReceiver::is_startup(r.f.data()), r.startup);
    EXPECT_EQ(FrameReceiver::is_status(r.f.data()), r.status);
    EXPECT_EQ(FrameReceiver::is_answer(r.f.data()), r.answer);
  }
  EXPECT_STREQ(FrameReceiver::nak_text(0x01), "NAK 01:DATA OUT OF RANGE");
  EXPECT_STREQ(FrameReceiver::nak_text(0x0D), "NAK 0D:WRITE DATA PROHIBITED");
  EXPECT_EQ(FrameReceiver::nak_text(0x0E), nullptr);
  EXPECT_EQ(FrameReceiver::nak_text(-1), nullptr);
}

}  // namespace
}  // namespace kr7q::testing

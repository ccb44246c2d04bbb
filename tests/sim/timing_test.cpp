// The simulated line times each byte to the microsecond (191 us a byte at
// 57 600 baud, 11 bits), wherever in a millisecond an exchange starts: a
// client waiting through the clock sees the wire's time, not whole
// milliseconds.
#include <gtest/gtest.h>

#include "sim/handset.h"
#include "support/frames.h"
#include "wire.h"

namespace kr7q::sim::testing {
namespace {

class Timing : public Wire {};

TEST_F(Timing, AnExchangeTakesTheWiresTimeToTheMicrosecond) {
  profile_.think_ms = 0;
  profile_.status_ms = 0;
  build();
  start(7);
  clock_.advance(10);
  for (const int noise : {0, 1, 2, 3, 5, 8}) {
    SCOPED_TRACE(noise);
    // Bytes that are no frame first, so the frame starts at another place
    // inside the millisecond.
    Bytes out(static_cast<size_t>(noise), 0xFF);
    const Bytes meas = kr7q::testing::command_frame("MEAS_RSSI");
    out.insert(out.end(), meas.begin(), meas.end());
    const int64_t start_us = clock_.now_us();
    send(out);
    // The drain returns when the last byte has left, not at the next millisecond.
    EXPECT_EQ(clock_.now_us() - start_us, static_cast<int64_t>(out.size()) * kByteUs);
    const int64_t sent_us = clock_.now_us();
    int64_t first_us = -1;
    while (port_->bytes_waiting() < 3) {
      clock_.wait_until(clock_.now_ms() + 1000);
      if (first_us < 0 && port_->bytes_waiting() > 0) first_us = clock_.now_us();
    }
    Bytes got;
    while (got.size() < 3 || got.size() < size_t{got[2]} + 3) {
      if (port_->bytes_waiting() == 0) clock_.wait_until(clock_.now_ms() + 1000);
      else got.push_back(static_cast<uint8_t>(port_->read_byte()));
    }
    EXPECT_EQ(got[3], 0x1A);
    // The first byte one byte's time after the command, the last one at the
    // answer's length on the wire.
    EXPECT_EQ(first_us - sent_us, kByteUs);
    EXPECT_EQ(clock_.now_us() - sent_us, static_cast<int64_t>(got.size()) * kByteUs);
    clock_.advance(3);
  }
}

}  // namespace
}  // namespace kr7q::sim::testing

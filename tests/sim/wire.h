#pragma once
// The station's end of the simulated adapter, driven by hand: write frames,
// toggle the lines, let the test clock run, read what came back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "sim/handset.h"
#include "sim/sim_handset.h"
#include "support/frames.h"

namespace kr7q::sim::testing {

using kr7q::testing::answer_frame;
using kr7q::testing::Bytes;
using kr7q::testing::kAck;
using kr7q::testing::kStartup;
using kr7q::testing::nak_frame;

// Cuts bytes into frames as the station's receiver does (noise before a start
// byte skipped).
inline std::vector<Bytes> split_frames(const Bytes& in) {
  std::vector<Bytes> out;
  Bytes cur;
  for (uint8_t b : in) {
    if (cur.empty()) {
      if (b == 0) cur.push_back(b);
      continue;
    }
    cur.push_back(b);
    if (cur.size() >= 3 && cur.size() == size_t{cur[2]} + 3) {
      out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

class Wire : public ::testing::Test {
 protected:
  // Builds the adapter on the profile and opens its port.
  void build() {
    sim_ = std::make_unique<SimDevices>(clock_, profile_);
    port_ = sim_->open(1, [this](const std::string& s) { notes_.push_back(s); });
    ASSERT_NE(port_, nullptr);
  }

  void send(const Bytes& frame) {
    for (uint8_t b : frame) port_->write_byte(b);
    port_->drain();
  }
  // Lets the clock run for ms and takes every byte that arrived.
  Bytes read_for(int64_t ms) {
    clock_.advance(ms);
    Bytes got;
    while (port_->bytes_waiting() > 0) got.push_back(static_cast<uint8_t>(port_->read_byte()));
    return got;
  }
  std::vector<Bytes> frames_for(int64_t ms) { return split_frames(read_for(ms)); }
  // One command and everything the handset sent within ms.
  Bytes exchange(const Bytes& frame, int64_t ms = 100) {
    send(frame);
    return read_for(ms);
  }

  void power_on() {
    port_->set_dtr(true);
    port_->set_rts(true);
  }
  // Powers the handset up and answers its start-up frame for link mode 7, 8
  // or 9, the way the station does.
  void start(int mode) {
    power_on();
    ASSERT_EQ(read_for(profile_.boot_ms + 50), kStartup);
    if (mode == 7 || mode == 9) send({0x00, 0x80, 0x01, 0x5C});
    if (mode == 7) return;
    if (mode == 9) {
      ASSERT_EQ(exchange({0x00, 0x80, 0x02, 0xB2, 0x01}), kAck);
      ASSERT_EQ(exchange({0x00, 0x80, 0x01, 0x23}, profile_.boot_ms + 50), kStartup);
    }
    send({0x00, 0x80, 0x01, 0x52});
  }

  FakeClock clock_;
  Profile profile_;
  std::unique_ptr<SimDevices> sim_;
  std::unique_ptr<SerialPort> port_;
  std::vector<std::string> notes_;
};

}  // namespace kr7q::sim::testing

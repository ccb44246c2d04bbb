// The port and power-line driver on its own: no frames, its log and trace off.
#include "link/port_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "record/frame_trace.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "link/sfa_fixture.h"

namespace kr7q::testing {
namespace {

// A driver on a scripted port, its log and trace off.
class PortDriverTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  FakeSerial serial_{clock_};
  MapEnv env_;
  LogFile log_{env_};
  FrameTrace trace_{clock_};
  PortDriver port_{serial_, clock_, log_, trace_};
};

TEST_F(PortDriverTest, OpensWithBothLinesLowDrivesThemAndClosesOnce) {
  port_.keep_supply(true);  // no port: the value kept, nothing driven
  EXPECT_EQ(port_.supply(), 1);
  EXPECT_FALSE(port_.set_ignition(true));
  EXPECT_EQ(port_.ignition(), 1);

  ASSERT_TRUE(port_.open(2, {}));
  EXPECT_EQ(serial_.last_comno(), 2);
  EXPECT_FALSE(serial_.dtr());
  EXPECT_FALSE(serial_.rts());
  EXPECT_TRUE(port_.set_supply(true));
  EXPECT_TRUE(port_.set_ignition(true));
  EXPECT_TRUE(serial_.dtr());
  EXPECT_TRUE(serial_.rts());
  const uint8_t frame[] = {0x00, 0x80, 0x01, 0x10};
  port_.write_frame(frame, sizeof frame);
  EXPECT_EQ(serial_.drains(), 1);  // held until on the wire

  // A second open closes the first port before it.
  ASSERT_TRUE(port_.open(1, {}));
  EXPECT_EQ(serial_.closes(), 1);
  bool was_open = false;
  EXPECT_GE(port_.close(&was_open), 0);
  EXPECT_TRUE(was_open);
  EXPECT_EQ(port_.close(&was_open), 0);
  EXPECT_FALSE(was_open);
  EXPECT_EQ(serial_.closes(), 2);
  EXPECT_EQ(port_.bytes_waiting(), 0);
  EXPECT_EQ(port_.read_byte(), -1);
}

TEST_F(PortDriverTest, SaysWhyItFailedAtOpenAndOnceWhenTheDeviceGoes) {
  serial_.refuse_open("/dev/ttyUSB0: Permission denied", "NO ACCESS: ADD USER TO dialout");
  std::vector<std::string> notes;
  EXPECT_FALSE(port_.open(1, [&](const std::string& n) { notes.push_back(n); }));
  EXPECT_EQ(port_.failure().words, "NO ACCESS: ADD USER TO dialout");
  EXPECT_EQ(port_.failure().line, "/dev/ttyUSB0: Permission denied");
  EXPECT_EQ(notes, std::vector<std::string>{"/dev/ttyUSB0: Permission denied"});

  FakeSerial plugged(clock_);
  PortDriver second(plugged, clock_, log_, trace_);
  ASSERT_TRUE(second.open(1, {}));
  EXPECT_FALSE(second.lost());
  plugged.unplug();
  EXPECT_TRUE(second.gone());
  EXPECT_TRUE(second.lost());
  EXPECT_FALSE(second.lost());  // told once
  EXPECT_EQ(second.failure().words, "ADAPTER GONE");
  EXPECT_FALSE(second.set_supply(true));
}

// The driver's own lines in the log and the trace: the open, each line
// switched (a supply switch settles 500 ms first), a line the device cannot
// drive said so in both, and the close.
class PortDriverLogTest : public SfaTest {
 protected:
  std::vector<std::string> trace_lines() const {
    std::vector<std::string> out;
    std::istringstream in(file_text(std::filesystem::path(dir_) / "frames.trace"));
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(25));
    return out;
  }
};

TEST_F(PortDriverLogTest, SaysEachLineItSwitchedOrCouldNot) {
  const struct {
    const char* what;
    bool modem_lines;
    std::vector<std::string> log;
    std::vector<std::string> trace;
  } rows[] = {
      {"an adapter's port",
       true,
       {"SFA:RS-232C OPEN FAST", "SFA:MAIN SUPPLY ON  (DTR=HIGH)", "SFA:IGNITION ON    (RTS=HIGH)",
        "SFA:RS-232C CLOSE"},
       {"= PORT open", "= DTR on", "= RTS on", "= PORT closed"}},
      {"a device without modem lines",
       false,
       {"no modem lines", "SFA:RS-232C OPEN FAST", "SFA:MAIN SUPPLY ON  (DTR=HIGH)",
        "SFA:MAIN SUPPLY NOT SWITCHED : THE PORT CANNOT DRIVE DTR", "SFA:IGNITION ON    (RTS=HIGH)",
        "SFA:IGNITION NOT SWITCHED : THE PORT CANNOT DRIVE RTS", "SFA:RS-232C CLOSE"},
       {"! PORT no modem lines", "= PORT open", "! DTR on NOT SWITCHED: the port cannot drive DTR",
        "! RTS on NOT SWITCHED: the port cannot drive RTS", "= PORT closed"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(std::filesystem::path(dir_) / "frames.trace");
    FrameTrace trace(clock_);
    std::string error;
    ASSERT_TRUE(trace.open((std::filesystem::path(dir_) / "frames.trace").string(), 5, 1 << 20, &error)) << error;
    FakeSerial serial(clock_);
    if (!r.modem_lines) serial.without_modem_lines("no modem lines");
    PortDriver port(serial, clock_, log_, trace);
    mark();
    const int64_t t0 = elapsed();
    ASSERT_TRUE(port.open(1));
    EXPECT_EQ(elapsed() - t0, 250);  // handset unpowered, power key released
    port.switch_supply(true);
    EXPECT_EQ(elapsed() - t0, 750);  // the supply settles before it is logged
    port.switch_ignition(true);
    EXPECT_EQ(elapsed() - t0, 750);
    EXPECT_EQ(serial.dtr(), r.modem_lines);
    EXPECT_EQ(serial.rts(), r.modem_lines);
    EXPECT_EQ(port.supply(), 1);  // kept, driven or not
    EXPECT_GE(port.close(), 0);
    EXPECT_EQ(log_lines(), r.log);
    trace.close();
    EXPECT_EQ(trace_lines(), r.trace);
  }
}

}  // namespace
}  // namespace kr7q::testing

#pragma once
// What a service or trim screen works with, on its own: the screen model,
// scripted keys, the test clock, a recording speaker, the console, the link,
// the log, the handset session and its Unit, with a Bench over them. `Devices` stands in for
// the adapter: the scripted port (FakeSerial), for exact replies, or the
// simulated handset (sim::SimDevices), which answers from its own memory.
// Rebuilt for every test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cons.h"
#include "handset/session.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "platform/fake_keyboard.h"
#include "platform/fake_speaker.h"
#include "platform/screen.h"
#include "record/records.h"
#include "sim/sim_handset.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "support/pane.h"
#include "support/test_link.h"
#include "unit/bench.h"
#include "unit/unit.h"

namespace kr7q::testing {

template <class Devices>
class BenchRigOn : public ::testing::Test {
 protected:
  BenchRigOn() {
    cons_.text_init();
    // The pane needs one clear before its first line.
    cons_.window_save();
    cons_.win_disp_cls();
    cons_.window_load();
  }

  // The link as a good power-up in test mode leaves it, set up directly (port
  // open, switch on); with the simulated handset, power it up for real instead.
  void open_link() { open_link_directly(sfa_, devices_); }
  // Powers the handset up in test mode (the session then counts it powered).
  // Returns the result of the power-on call (1 when up).
  int power_up() { return unit_.sfa_power_on(7); }
  // On the scripted port: a handset that sends its start-up frame once
  // IGNITION goes up, powered in normal mode (nothing awaited). Returns the
  // result of the power-on call.
  int power_up_scripted() {
    devices_.on_line(FakeSerial::Line::kRts, true, kStartup, 300);
    return unit_.sfa_power_on(8);
  }

  // The pane's rows, trailing blanks dropped.
  std::vector<std::string> pane() const { return pane_rows(screen_); }
  bool pane_has(const std::string& text) const {
    for (const std::string& r : pane())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  FakeClock clock_;
  Screen screen_;
  FakeKeyboard keys_{clock_};
  FakeSpeaker speaker_{clock_};
  MapEnv env_;
  LogFile log_{env_};
  Devices devices_{clock_};
  Cons cons_{screen_, keys_, clock_};
  Records records_{clock_};  // off unless a test opens them
  Sfa sfa_{clock_, log_, devices_, &records_};
  int port_ = 1;
  Session session_{sfa_, log_, clock_, port_};
  Unit unit_{cons_, session_};
  std::string drive_root_ = ".";
  Bench bench_{cons_, session_, log_, unit_, clock_, speaker_, drive_root_};
};

// On the scripted port.
using BenchRig = BenchRigOn<FakeSerial>;
// On the simulated handset.
using SimBenchRig = BenchRigOn<sim::SimDevices>;

}  // namespace kr7q::testing

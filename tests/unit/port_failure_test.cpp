// Why the port failed, where the technician looks: the message pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bench_rig.h"

namespace kr7q {
namespace {

class PortFailureTest : public testing::BenchRig {};

// The power-up's own line stays as it is; the line under it says why.
TEST_F(PortFailureTest, RefusedPortShowsTheReasonUnderTheFailure) {
  struct Case {
    int port;
    std::string note, words;  // what the port says (none: it opens)
    std::string pane_line;    // the pane row under " COM PORT OPEN FAIL " (from column 40)
    std::string line;         // the full reason kept for the end of the run
  };
  const Case cases[] = {
      {1, "permission denied on /dev/ttyS0: add the user to the dialout group",
       "NO ACCESS: ADD USER TO dialout", "  NO ACCESS: ADD USER TO dialout",
       "permission denied on /dev/ttyS0: add the user to the dialout group"},
      {2, "device /dev/ttyS1 is in use by another program", "BUSY: PID 1234 picocom",
       "  BUSY: PID 1234 picocom", "device /dev/ttyS1 is in use by another program"},
      {1, "cannot open /dev/ttyS0: Input/output error", "", "  PORT CANNOT BE OPENED",
       "cannot open /dev/ttyS0: Input/output error"},
      {5, "", "", "  NO COM5: SET PORT TO 1 TO 4",
       "COM5 is not available: set PORT to 1 to 4, or name the port with --device PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pane_line);
    cons_.clear_pane();
    port_ = c.port;
    devices_.refuse_open(c.note, c.words);
    EXPECT_EQ(power_up(), 0);
    const std::vector<std::string> rows = pane();
    const auto fail = std::find(rows.begin(), rows.end(), "  COM PORT OPEN FAIL");
    ASSERT_NE(fail, rows.end()) << testing::pane_text(screen_);
    ASSERT_NE(fail + 1, rows.end()) << testing::pane_text(screen_);
    EXPECT_EQ(fail[1], c.pane_line);
    EXPECT_LE(fail[1].size(), 41u);
    EXPECT_EQ(sfa_.port_failure().line, c.line);
    EXPECT_FALSE(devices_.port_open());
  }
}

TEST_F(PortFailureTest, AdapterGoneWhilePoweredIsShownOnce) {
  unit_.watch_port();  // unpowered: nothing
  ASSERT_EQ(power_up_scripted(), 1);
  unit_.watch_port();
  EXPECT_FALSE(pane_has("ADAPTER GONE"));

  devices_.unplug();
  unit_.watch_port();
  EXPECT_TRUE(pane_has(" ADAPTER GONE: F9, THEN RECONNECT")) << testing::pane_text(screen_);
  EXPECT_EQ(sfa_.port_failure().words, "ADAPTER GONE");
  cons_.clear_pane();
  unit_.watch_port();  // told once
  EXPECT_FALSE(pane_has("ADAPTER GONE"));
}

// After the adapter went away the same device is watched: it counts as back
// once it was seen missing and is there again, and is told once the handset
// is switched off; nothing is powered by it.
TEST_F(PortFailureTest, AdapterBackIsShownOnceTheSameDeviceReturns) {
  struct Case {
    const char* what;
    bool off_before_return;  // F9 before the adapter is plugged back in
    bool node_lingers;       // the device is still there when the loss is noticed
  };
  const Case cases[] = {
      {"F9, then reconnected", true, false},
      {"reconnected, then F9", false, false},
      {"the node outlives the loss for a moment", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cons_.clear_pane();
    ASSERT_EQ(power_up_scripted(), 1);  // a fresh open, as a power-up makes
    const int opens = devices_.opens();
    devices_.unplug();
    if (c.node_lingers) devices_.replug();
    unit_.watch_port();
    ASSERT_TRUE(pane_has(" ADAPTER GONE: F9, THEN RECONNECT")) << testing::pane_text(screen_);
    if (c.node_lingers) {
      // Still there at once: not yet back (not even unpowered, as a
      // moment's look shows). Then it goes.
      unit_.watch_port();
      EXPECT_FALSE(pane_has("ADAPTER BACK"));
      devices_.unplug();
    }
    unit_.watch_port();
    const auto switch_off = [&] { unit_.session.power_off(); };
    if (c.off_before_return) switch_off();
    unit_.watch_port();  // still missing
    EXPECT_FALSE(pane_has("ADAPTER BACK"));
    devices_.replug();
    unit_.watch_port();
    // Back while still powered: the technician is told after F9, as the
    // pane asked for F9 first.
    if (!c.off_before_return) {
      EXPECT_FALSE(pane_has("ADAPTER BACK"));
      switch_off();
      unit_.watch_port();
    }
    EXPECT_TRUE(pane_has(" ADAPTER BACK: F10 POWERS UP")) << testing::pane_text(screen_);
    EXPECT_FALSE(devices_.port_open()) << "the station opened the port by itself";
    EXPECT_EQ(devices_.opens(), opens) << "the station opened the port by itself";
    cons_.clear_pane();
    unit_.watch_port();  // told once
    EXPECT_FALSE(pane_has("ADAPTER BACK"));
  }
}

// A port that fails for good without the device leaving is not "back".
TEST_F(PortFailureTest, NoAdapterBackWhileTheDeviceNeverLeft) {
  ASSERT_EQ(power_up_scripted(), 1);
  devices_.unplug();
  devices_.replug();
  unit_.watch_port();
  unit_.session.power_off();
  for (int i = 0; i < 3; ++i) unit_.watch_port();
  EXPECT_FALSE(pane_has("ADAPTER BACK"));
}

}  // namespace
}  // namespace kr7q

#pragma once
// A test-set module on its own: the screen model, scripted keys, the test clock
// and a scripted serial port standing in for the handset. Rebuilt for every
// test. The link can be opened directly in test mode, so item commands can be
// sent against exact replies without a power-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/cons.h"
#include "link/dictionary.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "support/pane.h"
#include "support/test_link.h"
#include "testset/zambro.h"

namespace kr7q::testing {

class ZambroRig : public ::testing::Test {
 protected:
  ZambroRig() {
    cons_.text_init();
    // The pane needs one clear before its first line.
    cons_.window_save();
    cons_.win_disp_cls();
    cons_.window_load();
  }

  // The link as a good power-up leaves it: port open, test mode.
  void open_link() { open_link_directly(sfa_, serial_); }

  ITEM_INFO& item(int no) { return z_.item_info[no]; }
  // The text of item `no` as drawn: its 24 columns from the label on.
  std::string item_text(int no) {
    const ITEM_INFO& i = z_.item_info[no];
    return screen_.text(i.y + 2, i.x, i.x + 23);
  }
  // The status field of item `no` as drawn.
  std::string status_text(int no) {
    const ITEM_INFO& i = z_.item_info[no];
    return screen_.text(i.y + 2, i.x + i.ax, i.x + 23);
  }
  uint8_t status_attr(int no) {
    const ITEM_INFO& i = z_.item_info[no];
    return screen_.cell(i.x + i.ax, i.y + 2).attr;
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
  FakeSerial serial_{clock_};
  Cons cons_{screen_, keys_, clock_};
  Sfa sfa_{clock_, log_, serial_};
  int port_ = 1;
  Zambro z_{cons_, sfa_, log_, clock_, speaker_, port_};
};

}  // namespace kr7q::testing

#pragma once
// A test-set module on its own, on the scripted port (see bench_rig.h). The
// link can be opened directly in test mode, so item commands can be sent
// against exact replies without a power-up.
#include <cstdint>
#include <string>

#include "support/bench_rig.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "testset/zambro.h"

namespace kr7q::testing {

class ZambroRig : public BenchRig {
 protected:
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

  Zambro z_{cons_, log_, clock_, speaker_, unit_, drive_root_};
};

}  // namespace kr7q::testing

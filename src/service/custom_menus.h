#pragma once
// The custom data menus of the test-set mode: custom programming (Shift-F5) and
// custom view (F5), with their menu rows.
#include "service/mobile_variant.h"
#include "unit/bench.h"

namespace kr7q {

class CustomMenus {
 public:
  CustomMenus(Bench& bench, MobileVariant& variant);

  // Runs the custom programming entry `wret` (0-based row of sel_F5_prog).
  void exec_F5_prog(int wret);
  // Runs the custom view entry `wret` (0-based row of sel_F5_view).
  void exec_F5_view(int wret);

  static const char* const sel_F5_prog[9];
  static const char* const sel_F5_view[6];

 private:
  Bench& bench_;
  MobileVariant& variant_;
};

}  // namespace kr7q

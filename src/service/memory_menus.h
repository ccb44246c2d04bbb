#pragma once
// The memory service menus of the test-set mode: memory programming (Shift-F4)
// and memory view (F4), with their menu rows.
#include "service/mobile_variant.h"
#include "unit/bench.h"

namespace kr7q {

class MemoryMenus {
 public:
  MemoryMenus(Bench& bench, MobileVariant& variant);

  // Runs the memory programming entry `wret` (0-based row of sel_mem_prog).
  void exec_mem_prog(int wret);
  // Runs the memory view entry `wret` (0-based row of sel_mem_view).
  void exec_mem_view(int wret);

  static const char* const sel_mem_prog[11];
  static const char* const sel_mem_view[18];

 private:
  Bench& bench_;
  MobileVariant& variant_;
};

}  // namespace kr7q

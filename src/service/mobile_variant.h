#pragma once
// The mobile variant dialogue shared by the memory and custom menus: reads the
// variant record, shows it, and writes it back with the one item the calling
// entry is about changed by the operator.
#include "unit/bench.h"

namespace kr7q {

class MobileVariant {
 public:
  explicit MobileVariant(Bench& bench);

  // option: 1 user defined keys, 2 variant number, 3 languages, 4 view only.
  void prg_Mob_Var_opt(int option);

 private:
  Bench& bench_;
};

}  // namespace kr7q

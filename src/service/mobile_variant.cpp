// The mobile variant dialogue.
#include "service/mobile_variant.h"

namespace kr7q {

MobileVariant::MobileVariant(Bench& bench) : bench_(bench) {}

void MobileVariant::prg_Mob_Var_opt(int) {}

}  // namespace kr7q

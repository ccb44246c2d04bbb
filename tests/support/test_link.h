#pragma once
// The link as a good power-up leaves it in test mode, set up directly so that
// commands can be tried against exact replies without powering up: port open,
// switch on, link mode mode_stat.
#include "link/sfa.h"
#include "platform/serial_port.h"

namespace kr7q::testing {

inline void open_link_directly(Sfa& sfa, SerialDevices& devices, int mode_stat = 0) {
  sfa.port().adopt(devices.open(1, {}));
  sfa.set_link_state(1, mode_stat);
}

}  // namespace kr7q::testing

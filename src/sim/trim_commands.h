#pragma once
// The handset's saved trim (calibration) values, as the trim commands
// (trim_commands.cpp) read, program and save them.
#include <array>
#include <cstdint>

namespace kr7q::sim {

// What SAVE_TRIM_DATA keeps across a power-off.
struct TrimMemory {
  std::array<uint16_t, 256> values{};     // by item id; power levels as 4 x value

  bool operator==(const TrimMemory&) const = default;

  // The factory values of every item the handset knows; 0 for the other ids.
  void reset();
};

}  // namespace kr7q::sim

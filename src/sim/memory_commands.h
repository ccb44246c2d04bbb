#pragma once
// The handset's memory settings and mobile variant, as the memory and variant
// commands (memory_commands.cpp) read and program them.
#include <array>
#include <cstdint>
#include <string>

#include "sim/sim_handset.h"

namespace kr7q::sim {

// What the memory commands keep across a power-off.
struct MemorySettings {
  std::string product_type;               // 7 characters as programmed; the profile's at first
  std::array<uint8_t, 96> greeting{};     // greeting text, blank filled
  std::array<uint8_t, 5> lock{};          // lock configuration bytes
  int aux_dac = 0, charge_dac = 0;        // the two DAC values, 16 bits each
  bool err_flag = false;                  // error reporting enabled
  uint8_t call_limit = 10;                // call limit count
  uint8_t ulpd = 1;                       // ULPD status, 0 or 1
  uint8_t charge_mode = 0;                // charge mode, 0 or 1
  std::array<uint8_t, 10> mobile_var{};   // mobile variant bytes (variant, languages, keys ...)
  bool clock_set = false;                 // the clock has been programmed
  int64_t clock_base_s = 0;               // programmed time, seconds since 1970 (UTC)
  int64_t clock_set_at_ms = 0;            // when it was programmed, on the station's clock

  bool operator==(const MemorySettings&) const = default;

  // The factory state, with the profile's product type: blank greeting, lock
  // bytes 0 to 4, variant 1 with English and German and two user defined keys,
  // clock not set.
  void reset(const Profile& profile);
};

}  // namespace kr7q::sim

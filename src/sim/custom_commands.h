#pragma once
// The handset's custom data: HKD table, phone book, network rates and the
// media block, as the custom data commands (custom_commands.cpp) read and
// program them.
#include <array>
#include <cstdint>
#include <string>

namespace kr7q::sim {

// What the custom data commands keep across a power-off.
struct CustomData {
  struct Hkd {
    uint8_t source = 0, entry = 0, state = 0;
    bool operator==(const Hkd&) const = default;
  };
  struct Rate {
    std::array<uint8_t, 5> mcc_mnc{};     // network code, blank filled
    uint8_t speech = 0;                   // speech rate
    bool operator==(const Rate&) const = default;
  };
  std::array<Hkd, 10> hkd{};              // actions 0..9
  std::array<std::array<uint8_t, 38>, 7> phb{};  // locations 1..6: tag, length, format, dial string
  std::array<Rate, 50> rate{};            // locations 0..49
  // The media block is kept as what the station can read of it: the 16-bit
  // sum of its data bytes and its length, so a load of any size costs the
  // same memory.
  uint16_t media_sum = 0;                 // sum of the block's data bytes, modulo 0x10000
  uint32_t media_bytes = 0;               // data bytes in the block
  std::string media_id;                   // the media pack's name, at most 8 characters
  bool media_complete = true;             // a new load starts a new block

  bool operator==(const CustomData&) const = default;

  // Adds the data bytes from..to (to excluded) to the media block's sum and length.
  void add_media(const uint8_t* from, const uint8_t* to);
  // Makes the media block empty (sum 0, length 0) and without a name.
  void blank_media();

  // The factory state: blank tables and a media block "MP01" of 64 bytes.
  void reset();
  // HKD table, phone book and rates blank, as a memory erase leaves them: HKD
  // all zero, phone book locations 0xFF, rates with blank network codes.
  void blank_tables();
};

}  // namespace kr7q::sim

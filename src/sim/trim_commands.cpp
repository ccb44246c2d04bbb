// Trim commands: single trim values read and programmed, power-level groups
// programmed, the factory values restored, and the working values saved.
#include <cstring>
#include <string>

#include "sim/handset.h"

namespace kr7q::sim {

namespace {

// What the handset does with a trim command.
enum TrimOp : uint8_t {
  kTrimGet,
  kTrimPut,
  kTrimGroup,      // arg: first item id of the group, or -1 / -2 for all groups of GSM / DCS
  kTrimDefault,
  kTrimSave,
};

struct TrimItem {
  const char* suffix;
  uint8_t id;
};

// The single trim values and their item ids. Power-level items are generated.
constexpr TrimItem kTrimItems[] = {
    {"IOFT_G", 0x80},  {"QOFT_G", 0x81},  {"IQG_G", 0x82},   {"IOFT_D", 0x83},  {"QOFT_D", 0x84},
    {"IQG_D", 0x85},   {"IOFT", 0x80},    {"QOFT", 0x81},    {"IQG", 0x82},     {"RSSIL_G", 0x90},
    {"RSSIM_G", 0x91}, {"RSSIH_G", 0x92}, {"RSSIB_D", 0xA0}, {"RSSIL_D", 0xA1}, {"RSSIM_D", 0xA2},
    {"RSSIH_D", 0xA3}, {"RSSIT_D", 0xA4}, {"RSSIC_G", 0xC0}, {"RSSIC_D", 0xC1}, {"AFC", 0xC2},
    {"BATT", 0xD0},    {"BATHI", 0xD1},   {"BATLO", 0xD2},   {"DAREF", 0xD3},   {"DELTAV", 0xD4},
    {"VIGNORE", 0xD5}, {"TIMEO", 0xD6},   {"COMPO", 0xD6},   {"DASTP", 0xD7},   {"DASTEP", 0xD7},
    {"RTC", 0xE1},     {"LCDC", 0xE2},
};

// Factory power-level values, the same for every channel group of a band.
constexpr uint8_t kGsmLevels[15] = {161, 155, 147, 141, 135, 127, 121, 115,
                                    109, 103, 98,  94,  89,  85,  81};
constexpr uint8_t kDcsLevels[16] = {159, 152, 145, 139, 132, 126, 120, 113,
                                    107, 101, 97,  92,  86,  80,  74,  69};

bool trim_item_known(uint8_t item) {
  if (item < 0x30) return (item & 0x0F) <= 0x0E;  // GSM groups, PL5..PL19
  if (item < 0x80) return true;                   // DCS groups, PL0..PL15
  if (item <= 0x85) return true;
  if (item >= 0x90 && item <= 0x92) return true;
  if (item >= 0xA0 && item <= 0xA4) return true;
  if (item >= 0xC0 && item <= 0xC2) return true;
  if (item >= 0xD0 && item <= 0xD7) return true;
  return item == 0xE1 || item == 0xE2;
}

bool trim_two_bytes(uint8_t item) {
  return item == 0xD1 || item == 0xD2 || item == 0xD3 || item == 0xE1;
}

uint16_t default_trim(uint8_t item) {
  if (item < 0x30) return static_cast<uint16_t>(kGsmLevels[(item & 0x0F) % 15] * 4);
  if (item < 0x80) return static_cast<uint16_t>(kDcsLevels[item & 0x0F] * 4);
  switch (item) {
    case 0x80: case 0x81: case 0x83: case 0x84: return 128;  // I/Q offsets
    case 0x82: case 0x85: return 0;                          // I/Q gain code
    case 0xC2: return 128;                                   // AFC
    case 0xD0: return 100;                                   // battery temperature
    case 0xD1: return 4200;                                  // battery high, mV
    case 0xD2: return 3300;                                  // battery low, mV
    case 0xD3: return 1250;                                  // DAC reference
    case 0xD4: return 20;
    case 0xD5: return 30;
    case 0xD6: return 10;
    case 0xD7: return 5;
    case 0xE1: return 512;                                   // RTC compensation
    case 0xE2: return 40;                                    // LCD contrast
    default: return static_cast<uint16_t>(96 + (item & 0x0F));  // RSSI values
  }
}

// Every item the handset knows back to its factory value.
void set_defaults(std::array<uint16_t, 256>& values) {
  for (int i = 0; i < 256; ++i)
    if (trim_item_known(static_cast<uint8_t>(i))) values[i] = default_trim(static_cast<uint8_t>(i));
}

}  // namespace

void add_trim_commands(CommandTable& table) {
  add_rows(table, Family::kTrim, {{"PRG_TD_DEF", {0xA2}, kTrimDefault}, {"SAVE_TRIM_DATA", {0xAE}, kTrimSave}});
  auto add = [&table](std::string name, uint8_t id, std::vector<uint8_t> params, TrimOp op, int arg = 0,
                      std::vector<uint8_t> counts = {}) {
    table.push_back(Command{std::move(name), 0x80, id, std::move(params), std::move(counts), Family::kTrim, op, arg});
  };

  // Trim values, read (count 2) and programmed.
  add("GET_TD", 0xA0, {}, kTrimGet, 0, {2});
  add("PRG_TD", 0xA1, {}, kTrimPut);
  struct Group {
    const char* letter;
    const char* band;
    int first_level, last_level;
    uint8_t base;
  };
  const Group groups[] = {
      {"L", "G", 5, 19, 0x00}, {"M", "G", 5, 19, 0x10}, {"H", "G", 5, 19, 0x20},
      {"B", "D", 0, 15, 0x30}, {"L", "D", 0, 15, 0x40}, {"M", "D", 0, 15, 0x50},
      {"H", "D", 0, 15, 0x60}, {"T", "D", 0, 15, 0x70},
  };
  for (const Group& g : groups) {
    for (int level = g.first_level; level <= g.last_level; ++level) {
      const std::string suffix =
          std::string(g.letter) + "PL" + std::to_string(level) + "_" + g.band;
      const auto item = static_cast<uint8_t>(g.base + level - g.first_level);
      add("GET_TD_" + suffix, 0xA0, {item}, kTrimGet, 0, {2});
      add("PRG_TD_" + suffix, 0xA1, {item}, kTrimPut);
    }
  }
  for (const TrimItem& t : kTrimItems) {
    add(std::string("GET_TD_") + t.suffix, 0xA0, {t.id}, kTrimGet, 0, {2});
    add(std::string("PRG_TD_") + t.suffix, 0xA1, {t.id}, kTrimPut);
  }
  // Group programming: the count byte tells GSM (15 levels a group) from DCS
  // (16), in the one-byte and the two-byte form.
  add("PRG_TD_APL_G", 0xA3, {}, kTrimGroup, -1, {0x2E, 0x5B});
  add("PRG_TD_APL_D", 0xA3, {}, kTrimGroup, -2, {0x51, 0xA1});
  add("PRG_TD_LPL_G", 0xA4, {}, kTrimGroup, 0x00, {0x10, 0x1F});
  add("PRG_TD_LPL_D", 0xA4, {}, kTrimGroup, 0x40, {0x11, 0x21});
  add("PRG_TD_MPL_G", 0xA5, {}, kTrimGroup, 0x10, {0x10, 0x1F});
  add("PRG_TD_MPL_D", 0xA5, {}, kTrimGroup, 0x50, {0x11, 0x21});
  add("PRG_TD_HPL_G", 0xA6, {}, kTrimGroup, 0x20, {0x10, 0x1F});
  add("PRG_TD_HPL_D", 0xA6, {}, kTrimGroup, 0x60, {0x11, 0x21});
  add("PRG_TD_BPL_D", 0xA7, {}, kTrimGroup, 0x30, {0x11, 0x21});
  add("PRG_TD_TPL_D", 0xA8, {}, kTrimGroup, 0x70, {0x11, 0x21});
}

void TrimMemory::reset() {
  values = {};
  set_defaults(values);
}

bool Handset::two_byte_trims() const {
  // The station pads the product type to 15 characters with blanks and
  // compares it with "KR7Q": every type beginning "KR7Q" sorts after it.
  std::string field = eeprom_.memory.product_type.substr(0, 15);
  const size_t nul = field.find('\0');
  if (nul != std::string::npos) field.resize(nul);
  field.resize(15, ' ');
  return std::strcmp(field.c_str(), "KR7Q") > 0;
}

void Handset::trim_command(const Command& c, const Frame& f, int64_t at) {
  switch (static_cast<TrimOp>(c.op)) {
    case kTrimGet: {
      if (!has(f, 1) || !trim_item_known(f[4])) return range_error(at);
      const uint8_t item = f[4];
      const uint16_t w = trim_[item];
      if (item < 0x80) {
        if (two_byte_trims())
          reply_data({static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}, at);
        else
          reply_data({static_cast<uint8_t>((w >> 2) & 0xFF)}, at);
      } else if (trim_two_bytes(item)) {
        reply_data({static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}, at);
      } else {
        reply_data({static_cast<uint8_t>(w & 0xFF)}, at);
      }
      return;
    }
    case kTrimPut: {
      if (!has(f, 2) || !trim_item_known(f[4])) return range_error(at);
      const uint8_t item = f[4];
      const uint8_t count = f[2];
      if (item < 0x80) {
        // One byte as the operator sees it, or the handset's own 16-bit form.
        if (count == 3) trim_[item] = static_cast<uint16_t>(f[5] * 4);
        else if (count == 4) trim_[item] = static_cast<uint16_t>(f[5] | f[6] << 8);
        else return range_error(at);
      } else if (trim_two_bytes(item)) {
        if (count != 4) return range_error(at);
        trim_[item] = static_cast<uint16_t>(f[5] | f[6] << 8);
      } else {
        if (count != 3) return range_error(at);
        trim_[item] = f[5];
      }
      reply_ack(at);
      return;
    }
    case kTrimGroup: {
      std::vector<uint8_t> items;
      auto add_group = [&items](uint8_t base, int levels) {
        for (int i = 0; i < levels; ++i) items.push_back(static_cast<uint8_t>(base + i));
      };
      if (c.arg == -1) {
        for (uint8_t base : {0x00, 0x10, 0x20}) add_group(base, 15);
      } else if (c.arg == -2) {
        for (uint8_t base : {0x30, 0x40, 0x50, 0x60, 0x70}) add_group(base, 16);
      } else {
        add_group(static_cast<uint8_t>(c.arg), c.arg < 0x30 ? 15 : 16);
      }
      const size_t values = size_t{f[2]} - 1;
      const bool wide = values == 2 * items.size();
      if (!wide && values != items.size()) return range_error(at);
      for (size_t i = 0; i < items.size(); ++i) {
        trim_[items[i]] = wide ? static_cast<uint16_t>(f[4 + 2 * i] | f[5 + 2 * i] << 8)
                               : static_cast<uint16_t>(f[4 + i] * 4);
      }
      reply_ack(at);
      return;
    }
    case kTrimDefault:
      set_defaults(trim_);
      reply_ack(at);
      return;
    case kTrimSave:
      eeprom_.trim.values = trim_;
      reply_ack(at);
      return;
  }
}

}  // namespace kr7q::sim

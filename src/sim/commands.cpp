#include "sim/commands.h"

#include <cctype>
#include <utility>

namespace kr7q::sim {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

namespace {

struct TrimItem {
  const char* suffix;
  uint8_t id;
  bool two_bytes;
};

// The single trim values and their item ids. Power-level items are generated.
constexpr TrimItem kTrimItems[] = {
    {"IOFT_G", 0x80, false},  {"QOFT_G", 0x81, false},  {"IQG_G", 0x82, false},
    {"IOFT_D", 0x83, false},  {"QOFT_D", 0x84, false},  {"IQG_D", 0x85, false},
    {"IOFT", 0x80, false},    {"QOFT", 0x81, false},    {"IQG", 0x82, false},
    {"RSSIL_G", 0x90, false}, {"RSSIM_G", 0x91, false}, {"RSSIH_G", 0x92, false},
    {"RSSIB_D", 0xA0, false}, {"RSSIL_D", 0xA1, false}, {"RSSIM_D", 0xA2, false},
    {"RSSIH_D", 0xA3, false}, {"RSSIT_D", 0xA4, false}, {"RSSIC_G", 0xC0, false},
    {"RSSIC_D", 0xC1, false}, {"AFC", 0xC2, false},     {"BATT", 0xD0, false},
    {"BATHI", 0xD1, true},    {"BATLO", 0xD2, true},    {"DAREF", 0xD3, true},
    {"DELTAV", 0xD4, false},  {"VIGNORE", 0xD5, false}, {"TIMEO", 0xD6, false},
    {"COMPO", 0xD6, false},   {"DASTP", 0xD7, false},   {"DASTEP", 0xD7, false},
    {"RTC", 0xE1, true},      {"LCDC", 0xE2, false},
};

struct KeyName {
  const char* name;
  uint8_t code;
};

constexpr KeyName kKeys[] = {
    {"1", 0x21},     {"2", 0x22},    {"3", 0x23},    {"4", 0x24},     {"5", 0x25},
    {"6", 0x26},     {"7", 0x27},    {"8", 0x28},    {"9", 0x29},     {"0", 0x2A},
    {"ASTER", 0x2B}, {"HASH", 0x2C}, {"LEFT", 0x30}, {"UP", 0x31},    {"DOWN", 0x32},
    {"RIGHT", 0x33}, {"SEND", 0x34}, {"CLR", 0x35},  {"END", 0x36},   {"BOOK", 0x37},
    {"KSOFT", 0x38}, {"P", 0x3A},
};

struct Simple {
  const char* name;
  std::vector<uint8_t> prefix;  // message id and fixed parameters
  Op op;
  int arg;
};

// Commands outside the regular families, by message id and fixed parameters.
const std::vector<Simple>& simple_commands() {
  static const std::vector<Simple> table = {
      {"TEST_MODE_ACK", {0x5C}, Op::kStartTest, 0},
      {"TEST_MODE_ACK_7Q", {0x5C}, Op::kStartTest, 0},
      {"NORM_MODE_ACK_7Q", {0x52}, Op::kStartNormal, 0},
      {"NORM_MODE_ACK", {0x52}, Op::kStartNormal, 0},
      {"TERM_TEST", {0x23}, Op::kTermTest, 0},
      {"ENAB_TI_SCR", {0xD9}, Op::kEnableStatus, 0},
      {"DMY_SIM_DIS", {0xB2, 0x00}, Op::kDummySim, 0},
      {"DMY_SIM_ENA", {0xB2, 0x01}, Op::kDummySim, 1},
      {"INIT", {0x60}, Op::kInit, 0},
      {"CHG_CH", {0x70}, Op::kChangeChannel, 0},
      {"MEAS_RSSI", {0x71}, Op::kMeasRssi, 0},
      {"SP_STOP", {0x80, 0x00}, Op::kAck, 0},
      {"SP_START", {0x80, 0x01}, Op::kAck, 0},
      {"BUZZ_TONE_OFF_7Q", {0x83, 0x00}, Op::kAck, 0},
      {"BUZZ_TONE_ON_7Q", {0x83, 0x01}, Op::kAck, 0},
      {"TAM_P_OFF", {0xD0, 0x00}, Op::kAck, 0},
      {"TAM_P_ON", {0xD0, 0x01}, Op::kAck, 0},
      {"TAM_R_OFF", {0xD0, 0x02}, Op::kAck, 0},
      {"TAM_R_ON", {0xD0, 0x03}, Op::kAck, 0},
      {"CHK_LCD1", {0xC0}, Op::kAck, 0},
      {"CHK_LCD1_P1", {0xC0, 0x00}, Op::kAck, 0},
      {"CHK_LCD1_P2", {0xC0, 0x01}, Op::kAck, 0},
      {"CHK_LCD1_P3", {0xC0, 0x02}, Op::kAck, 0},
      {"CHK_LCD1_P4", {0xC0, 0x03}, Op::kAck, 0},
      {"GET_KEY_DIS", {0xC6, 0x00}, Op::kAck, 0},
      {"GET_KEY_ENA", {0xC6, 0x01}, Op::kAck, 0},
      {"CONTRL_OUT_7Q", {0xC1}, Op::kAck, 0},
      {"PATH_CONT", {0x81}, Op::kAck, 0},
      {"SET_PL", {0x72}, Op::kSetPowerLevel, 0},
      {"SET_PL_OFF", {0x72, 0xFF}, Op::kSetPowerLevel, 0},
      {"AGC", {0x74}, Op::kAgc, 0},
      {"SP1_VOL", {0x82, 0x00}, Op::kAck, 0},
      {"SP2_VOL", {0x82, 0x01}, Op::kAck, 0},
      {"MIC_VOL", {0x82, 0x02}, Op::kAck, 0},
      {"SIDE_VOL", {0x82, 0x03}, Op::kAck, 0},
      {"TX_DAT_OFF", {0x73, 0x00}, Op::kAck, 0},
      {"TX_DAT_N0", {0x73, 0x01}, Op::kAck, 0},
      {"TX_DAT_N1", {0x73, 0x02}, Op::kAck, 0},
      {"TX_DAT_NR", {0x73, 0x03}, Op::kAck, 0},
      {"TX_DAT_AR", {0x73, 0x04}, Op::kAck, 0},
      {"GET_SW_VER", {0x94, 0x00}, Op::kSwVersion, 0},
      {"GET_TRAN_DATA", {0x94, 0x01}, Op::kTranData, 0},
      {"GET_IMEI", {0x90}, Op::kImei, 0},
      {"GET_PNUM1", {0x92, 0x01}, Op::kProductNumber, 1},
      {"GET_PNUM2", {0x92, 0x02}, Op::kProductNumber, 2},
      {"GET_ST_INFO", {0x96}, Op::kStationInfo, 0},
      {"GET_PRD_TYP", {0x88}, Op::kProductTypeGet, 0},
      {"GET_PROD_TYPE", {0x88}, Op::kProductTypeGet, 0},
      {"PRG_PRD_TYP", {0x89}, Op::kProductTypePut, 0},
      {"GET_HW_REV", {0x85}, Op::kHwRevision, 0},
      {"GET_CHK_S_00", {0x95, 0x00}, Op::kChecksum, 0},
      {"GET_CHK_S_01", {0x95, 0x01}, Op::kChecksum, 1},
      {"GET_CHK_S_02", {0x95, 0x02}, Op::kChecksum, 2},
      {"GET_SIM_STAT", {0xC4}, Op::kSimStatus, 0},
      {"GET_SIM_ID", {0xF0}, Op::kSimId, 0},
      {"SET_ERR_DIS", {0xB1, 0x00}, Op::kErrFlagSet, 0},
      {"SET_ERR_ENA", {0xB1, 0x01}, Op::kErrFlagSet, 1},
      {"GET_ERR", {0xB0}, Op::kErrFlagGet, 0},
      {"MEM_ERASE", {0xC5}, Op::kMemErase, 0},
      {"PRG_GREETING", {0xC7}, Op::kGreeting, 0},
      {"GET_LOCK_CON", {0x98}, Op::kLockGet, 0},
      {"PRG_LOCK_CON", {0x99}, Op::kLockPut, 0},
      {"DAC_DATA7Q", {0xD1}, Op::kDac, 0},
      {"GET_CALL_LIMIT", {0xD5}, Op::kCallLimitGet, 0},
      {"PRG_CALL_LIMIT", {0xD6}, Op::kCallLimitPut, 0},
      {"GET_CLOCK_TIME7Q", {0xDA}, Op::kClockGet, 0},
      {"PRG_CLOCK_TIME7Q", {0xDB}, Op::kClockPut, 0},
      {"GET_ULPD_STATUS", {0xB5}, Op::kUlpdGet, 0},
      {"PRG_ULPD_STATUS", {0xB6}, Op::kUlpdPut, 0},
      {"ULPD_GAUGING_TST", {0xB7}, Op::kUlpdGauging, 0},
      {"ULPD_WAKE_TST", {0xB8}, Op::kUlpdWake, 0},
      {"SET_CHARGE_MODE", {0xC8}, Op::kChargePut, 0},
      {"GET_CHARGE_MODE", {0xC9}, Op::kChargeGet, 0},
      {"GET_ADC", {0xC3}, Op::kAdc, 0},
      {"STATUS", {0xC2}, Op::kMobileStatus, 0},
      {"GET_DSP_VER", {0xCA}, Op::kDspVersion, 0},
      {"GET_EEPROM", {0xD8}, Op::kEepromState, 0},
      {"GET_CONFIG", {0x87}, Op::kConfig, 0},
      {"GET_MOBILE_VAR_7Q", {0xCC}, Op::kMobileVarGet, 0},
      {"PRG_MOBILE_VAR_7Q", {0xCB}, Op::kMobileVarPut, 0},
      {"GET_HKD_STATUS", {0xE0}, Op::kHkdGet, 0},
      {"PRG_HKD_SOURCE", {0xE1}, Op::kHkdSource, 0},
      {"PRG_HKD_STATE", {0xE3}, Op::kHkdState, 0},
      {"PRG_HKD_STATUS", {0xE4}, Op::kHkdStatus, 0},
      {"PRG_PHB_ENTRY", {0xE5}, Op::kPhbPut, 0},
      {"GET_PHB_ENTRY", {0xE6}, Op::kPhbGet, 0},
      {"GET_RATE_ENTRY", {0x8A}, Op::kRateGet, 0},
      {"PRG_RATE_ENTRY", {0x8B}, Op::kRatePut, 0},
      {"GET_MEDIA_CSUM", {0xEA}, Op::kMediaChecksum, 0},
      {"BLANK_MEDIA", {0xEB}, Op::kMediaBlank, 0},
      {"GET_MEDIA_ID", {0xED}, Op::kMediaId, 0},
      {"PRG_TD_DEF", {0xA2}, Op::kTrimDefault, 0},
      {"SAVE_TRIM_DATA", {0xAE}, Op::kTrimSave, 0},
  };
  return table;
}

// The eighteen fixed control-output settings, sixteen output bytes each.
struct Control {
  const char* name;
  uint8_t outputs[16];
};

constexpr Control kControls[] = {
    {"CONTRL_ALL_OFF_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_AUD_ON_7Q", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_CLED_ON_7Q", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_CHAR_ON_7Q", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_PAGE_ON_7Q", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_VIB_ON_7Q", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_SIM_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LGRE_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LRED_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LBLU_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LRGB_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_PA_GATE_ON", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"CONTRL_RTS_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"CONTRL_VCO_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {"CONTRL_KEY_LIT_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    {"CONTRL_AADC_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"CONTRL_ALL_ON_7Q", {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1}},
    {"CONTRL_ALL_LED_7Q", {0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0}},
};

std::vector<uint8_t> count_range(int from, int to) {
  std::vector<uint8_t> v;
  for (int c = from; c <= to; ++c) v.push_back(static_cast<uint8_t>(c));
  return v;
}

}  // namespace

Commands::Commands() {
  auto add = [this](std::string name, uint8_t id, std::vector<uint8_t> params, Op op, int arg = 0,
                    std::vector<uint8_t> counts = {}, uint8_t channel = 0x80) {
    table_.push_back(Command{std::move(name), channel, id, std::move(params), std::move(counts), op, arg});
  };

  for (const Simple& s : simple_commands()) {
    std::vector<uint8_t> params(s.prefix.begin() + 1, s.prefix.end());
    add(s.name, s.prefix[0], params, s.op, s.arg);
  }

  // Trim values, read (count 2) and programmed.
  add("GET_TD", 0xA0, {}, Op::kTrimGet, 0, {2});
  add("PRG_TD", 0xA1, {}, Op::kTrimPut);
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
      add("GET_TD_" + suffix, 0xA0, {item}, Op::kTrimGet, 0, {2});
      add("PRG_TD_" + suffix, 0xA1, {item}, Op::kTrimPut);
    }
  }
  for (const TrimItem& t : kTrimItems) {
    add(std::string("GET_TD_") + t.suffix, 0xA0, {t.id}, Op::kTrimGet, 0, {2});
    add(std::string("PRG_TD_") + t.suffix, 0xA1, {t.id}, Op::kTrimPut);
  }
  // Group programming: the count byte tells GSM (15 levels a group) from DCS
  // (16), in the one-byte and the two-byte form.
  add("PRG_TD_APL_G", 0xA3, {}, Op::kTrimGroup, -1, {0x2E, 0x5B});
  add("PRG_TD_APL_D", 0xA3, {}, Op::kTrimGroup, -2, {0x51, 0xA1});
  add("PRG_TD_LPL_G", 0xA4, {}, Op::kTrimGroup, 0x00, {0x10, 0x1F});
  add("PRG_TD_LPL_D", 0xA4, {}, Op::kTrimGroup, 0x40, {0x11, 0x21});
  add("PRG_TD_MPL_G", 0xA5, {}, Op::kTrimGroup, 0x10, {0x10, 0x1F});
  add("PRG_TD_MPL_D", 0xA5, {}, Op::kTrimGroup, 0x50, {0x11, 0x21});
  add("PRG_TD_HPL_G", 0xA6, {}, Op::kTrimGroup, 0x20, {0x10, 0x1F});
  add("PRG_TD_HPL_D", 0xA6, {}, Op::kTrimGroup, 0x60, {0x11, 0x21});
  add("PRG_TD_BPL_D", 0xA7, {}, Op::kTrimGroup, 0x30, {0x11, 0x21});
  add("PRG_TD_TPL_D", 0xA8, {}, Op::kTrimGroup, 0x70, {0x11, 0x21});

  // HKD entry: with an entry byte it programs the action's entry; the short
  // form with action 0 resets the table.
  add("PRG_HKD_ENTRY", 0xE2, {}, Op::kHkdEntry, 0, count_range(3, 255));
  add("PRG_HKD_RESET", 0xE2, {0x00}, Op::kHkdReset, 0, {2});

  // Media records carry their own command code: the load code EC, or A0 with
  // at least a record type and one data byte (a trim read is always count 2).
  add("PRG_MEDIA", 0xEC, {}, Op::kMediaRecord, 0, count_range(2, 255));
  add("PRG_MEDIA", 0xA0, {}, Op::kMediaRecord, 0, count_range(3, 255));

  for (int level = 0; level <= 19; ++level)
    add("SET_PL" + std::to_string(level), 0x72, {static_cast<uint8_t>(level)}, Op::kSetPowerLevel);
  for (int value = 69; value >= -29; value -= 2) {
    const std::string name = std::string("AGC") + (value > 0 ? "+" : "") + std::to_string(value);
    add(name, 0x74, {static_cast<uint8_t>((value + 29) / 2), 0x01}, Op::kAgc);
  }
  struct Volume {
    const char* name;
    uint8_t selector;
    int max;
  };
  for (const Volume& v : {Volume{"SP1_VOL_", 0, 12}, Volume{"SP2_VOL_", 1, 5},
                          Volume{"MIC_VOL_", 2, 24}, Volume{"SIDE_VOL_", 3, 7}}) {
    for (int n = 0; n <= v.max; ++n)
      add(v.name + std::to_string(n), 0x82, {v.selector, static_cast<uint8_t>(n)}, Op::kAck);
  }
  const char mic[] = {'O', 'I', 'E', 'H'};
  const char spk[] = {'O', 'I', 'E', 'R', 'H'};
  for (uint8_t m = 0; m < 4; ++m) {
    for (uint8_t s = 0; s < 5; ++s)
      add(std::string("PATH_M") + mic[m] + "_S" + spk[s], 0x81, {m, s}, Op::kAck);
    if (mic[m] != 'H') add(std::string("PATH_M") + mic[m] + "_SD", 0x81, {m, 3}, Op::kAck);
  }
  for (const Control& c : kControls)
    add(c.name, 0xC1, std::vector<uint8_t>(c.outputs, c.outputs + 16), Op::kAck);

  for (const KeyName& k : kKeys) {
    add(std::string("KEY_M_") + k.name, k.code, {}, Op::kKey, k.code, {}, 0x02);
    add(std::string("KEY_B_") + k.name, static_cast<uint8_t>(k.code + 0x40), {}, Op::kKey,
        k.code + 0x40, {}, 0x02);
  }
}

Decoded Commands::decode(const std::vector<uint8_t>& frame) const {
  Decoded out;
  if (frame.size() < 4) return out;
  const uint8_t channel = frame[1], count = frame[2], id = frame[3];
  size_t best = 0;
  bool found = false;
  for (const Command& c : table_) {
    if (c.channel != channel || c.id != id) continue;
    if (!c.counts.empty()) {
      bool ok = false;
      for (uint8_t n : c.counts) ok = ok || n == count;
      if (!ok) continue;
    }
    if (frame.size() < 4 + c.params.size()) continue;
    bool match = true;
    for (size_t i = 0; i < c.params.size() && match; ++i) match = frame[4 + i] == c.params[i];
    if (!match) continue;
    // The command with the most fixed parameters is the most specific one;
    // commands equally specific are aliases of each other.
    if (!found || c.params.size() > best) {
      found = true;
      best = c.params.size();
      out.command = &c;
      out.names.clear();
    }
    if (c.params.size() == best) {
      bool have = false;
      for (const std::string& n : out.names) have = have || n == c.name;
      if (!have) out.names.push_back(c.name);
    }
  }
  return out;
}

bool Commands::knows(const std::string& name) const {
  const std::string u = upper(name);
  for (const Command& c : table_)
    if (c.name == u) return true;
  return false;
}

}  // namespace kr7q::sim

// Memory and variant commands: the memory settings the station programs and
// views (product type, greeting, lock, DAC values, call limit, clock, ULPD,
// charge mode, error flag, memory erase), the read-only memory and handset
// facts of the memory view, and the mobile variant.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "sim/handset.h"

namespace kr7q::sim {

namespace {

// What the handset does with a memory or variant command.
enum MemoryOp : uint8_t {
  // These values are private operation numbers, not message ids: the rows below pair each with its
  // wire bytes, and memory_command casts Command::op back to this enum to choose a case.
  kTranData,
  kProductTypeGet,
  kProductTypePut,
  kHwRevision,
  kSimId,
  kErrFlagSet,     // arg 0 or 1
  kErrFlagGet,
  kMemErase,
  kGreeting,
  kLockGet,
  kLockPut,
  kDac,
  kCallLimitGet,
  kCallLimitPut,
  kClockGet,
  kClockPut,
  kUlpdGet,
  kUlpdPut,
  kUlpdGauging,
  kUlpdWake,
  kChargeGet,
  kChargePut,
  kAdc,
  kMobileStatus,
  kDspVersion,
  kEepromState,
  kConfig,
  kMobileVarGet,
  kMobileVarPut,
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Two names may share one message, as GET_PRD_TYP and GET_PROD_TYPE do with 88, and one
// operation may serve two messages: B1 00 and B1 01 both give kErrFlagSet and differ in arg.
const std::vector<CommandRow>& memory_rows() {
  static const std::vector<CommandRow> rows = {
      {"GET_TRAN_DATA", {0x94, 0x01}, kTranData},
      {"GET_PRD_TYP", {0x88}, kProductTypeGet},
      {"GET_PROD_TYPE", {0x88}, kProductTypeGet},
      {"PRG_PRD_TYP", {0x89}, kProductTypePut},
      {"GET_HW_REV", {0x85}, kHwRevision},
      {"GET_SIM_ID", {0xF0}, kSimId},
      {"SET_ERR_DIS", {0xB1, 0x00}, kErrFlagSet, 0},
      {"SET_ERR_ENA", {0xB1, 0x01}, kErrFlagSet, 1},
      {"GET_ERR", {0xB0}, kErrFlagGet},
      {"MEM_ERASE", {0xC5}, kMemErase},
      {"PRG_GREETING", {0xC7}, kGreeting},
      {"GET_LOCK_CON", {0x98}, kLockGet},
      {"PRG_LOCK_CON", {0x99}, kLockPut},
      {"DAC_DATA7Q", {0xD1}, kDac},
      {"GET_CALL_LIMIT", {0xD5}, kCallLimitGet},
      {"PRG_CALL_LIMIT", {0xD6}, kCallLimitPut},
      {"GET_CLOCK_TIME7Q", {0xDA}, kClockGet},
      {"PRG_CLOCK_TIME7Q", {0xDB}, kClockPut},
      {"GET_ULPD_STATUS", {0xB5}, kUlpdGet},
      {"PRG_ULPD_STATUS", {0xB6}, kUlpdPut},
      {"ULPD_GAUGING_TST", {0xB7}, kUlpdGauging},
      {"ULPD_WAKE_TST", {0xB8}, kUlpdWake},
      {"SET_CHARGE_MODE", {0xC8}, kChargePut},
      {"GET_CHARGE_MODE", {0xC9}, kChargeGet},
      {"GET_ADC", {0xC3}, kAdc},
      {"STATUS", {0xC2}, kMobileStatus},
      {"GET_DSP_VER", {0xCA}, kDspVersion},
      {"GET_EEPROM", {0xD8}, kEepromState},
      {"GET_CONFIG", {0x87}, kConfig},
      {"GET_MOBILE_VAR_7Q", {0xCC}, kMobileVarGet},
      {"PRG_MOBILE_VAR_7Q", {0xCB}, kMobileVarPut},
  };
  return rows;
}

// Packs the last two decimal digits into one byte, tens in the high half: 59 gives 0x59, and 126
// would give 0x26. It expects a value that is not negative.
uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// -1 when the byte is not two decimal digits.
int from_bcd(uint8_t b) {
  const int hi = b >> 4, lo = b & 0x0F;
  // A half byte can hold up to 15, so 0x5A has a low digit of 10 and is refused, while 0x59 gives
  // 59.
  if (hi > 9 || lo > 9) return -1;
  return hi * 10 + lo;
}

}  // namespace

void add_memory_commands(CommandTable& table) { add_rows(table, Family::kMemory, memory_rows()); }

// Assigning a fresh object first puts every field back to its initializer, including the clock,
// the DAC values and the call limit of 10; the lines after it set only what differs from that.
void MemorySettings::reset(const Profile& profile) {
  *this = MemorySettings{};
  product_type = profile.product_type;
  // The initializer leaves zero bytes here, whereas a blank greeting consists of spaces.
  greeting.fill(' ');
  lock = {0, 1, 2, 3, 4};
  // Variant 1, English and German, two user defined keys.
  mobile_var = {1, 0, 0, 0, 0, 0x04, 0x01, 0x00, 2, 0};
}

// Builds six BCD bytes in the order year, month, day, hour, minute, second, the same layout
// kClockPut reads. Until the clock has been programmed the time comes from the station's local
// time.
std::vector<uint8_t> Handset::clock_bcd() const {
  int year, mon, day, hour, min, sec;
  if (eeprom_.memory.clock_set) {
    // The programmed time advances by the whole seconds elapsed on the clock since it was set.
    // With a base of 1000 s, set at 5000 ms and read at 7900 ms, 2900 / 1000 adds 2 and gives
    // 1002.
    const std::time_t t =
        static_cast<std::time_t>(eeprom_.memory.clock_base_s + (clock_.now_ms() - eeprom_.memory.clock_set_at_ms) / 1000);
    std::tm tm{};
    // UTC here matches timegm in kClockPut; a local conversion would shift the programmed hour by
    // the time zone.
    gmtime_r(&t, &tm);
    year = tm.tm_year + 1900, mon = tm.tm_mon + 1, day = tm.tm_mday;
    hour = tm.tm_hour, min = tm.tm_min, sec = tm.tm_sec;
  } else {
    const LocalTime lt = clock_.local_time();
    year = lt.year, mon = lt.mon, day = lt.day, hour = lt.hour, min = lt.min, sec = lt.sec;
  }
  uint8_t m = to_bcd(mon);
  // The month's BCD never exceeds 0x12, so the top bit is free to carry the century. December 1999
  // is sent as 99 92, December 2026 as 26 12.
  if (year < 2000) m = static_cast<uint8_t>(m | 0x80);  // the 19xx marker
  return {to_bcd(year % 100), m, to_bcd(day), to_bcd(hour), to_bcd(min), to_bcd(sec)};
}

void Handset::memory_command(const Command& c, const Frame& f, int64_t at) {
  switch (static_cast<MemoryOp>(c.op)) {
    case kTranData: {
      const auto& mv = eeprom_.memory.mobile_var;
      reply_data({'E', 'T', 'R', '0', '1', 'A', mv[5], mv[6], mv[7], 0x01, 0x00, 0x04}, at);
      return;
    }
    case kProductTypeGet:
      reply_data(text_field(eeprom_.memory.product_type, 15), at);
      return;
    case kProductTypePut:
      if (!has(f, 7)) return range_error(at);
      eeprom_.memory.product_type.assign(f.begin() + 4, f.begin() + 11);
      reply_ack(at);
      return;
    case kHwRevision:
      reply_data(text_field("HW02", 8), at);
      return;
    case kSimId:
      reply_data(text_field(dummy_sim_ ? "89000000000000000001" : "89490200001234567890", 20), at);
      return;
    case kErrFlagSet:
      eeprom_.memory.err_flag = c.arg != 0;
      reply_ack(at);
      return;
    case kErrFlagGet:
      reply_data({static_cast<uint8_t>(eeprom_.memory.err_flag ? 1 : 0)}, at);
      return;
    case kMemErase:
      // User data back to blank: greeting, lock, HKD table, phone book, rates.
      eeprom_.memory.greeting.fill(' ');
      eeprom_.memory.lock.fill(0);
      eeprom_.custom.blank_tables();
      reply_ack(at);
      return;
    case kGreeting:
      for (size_t i = 0; i < eeprom_.memory.greeting.size() && 4 + i < f.size(); ++i) eeprom_.memory.greeting[i] = f[4 + i];
      reply_ack(at);
      return;
    case kLockGet:
      reply_data(std::vector<uint8_t>(eeprom_.memory.lock.begin(), eeprom_.memory.lock.end()), at);
      return;
    case kLockPut:
      if (!has(f, 5)) return range_error(at);
      std::copy(f.begin() + 4, f.begin() + 9, eeprom_.memory.lock.begin());
      reply_ack(at);
      return;
    case kDac:
      if (!has(f, 3) || f[4] > 1) return range_error(at);
      (f[4] == 1 ? eeprom_.memory.aux_dac : eeprom_.memory.charge_dac) = f[5] | f[6] << 8;
      reply_ack(at);
      return;
    case kCallLimitGet:
      reply_data({eeprom_.memory.call_limit}, at);
      return;
    case kCallLimitPut:
      if (!has(f, 1)) return range_error(at);
      eeprom_.memory.call_limit = f[4];
      reply_ack(at);
      return;
    case kClockGet:
      reply_data(clock_bcd(), at);
      return;
    case kClockPut: {
      if (!has(f, 6)) return range_error(at);
      const int yy = from_bcd(f[4]), mon = from_bcd(f[5] & 0x7F), day = from_bcd(f[6]);
      const int hour = from_bcd(f[7]), min = from_bcd(f[8]), sec = from_bcd(f[9]);
      if (yy < 0 || mon < 1 || mon > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
          min < 0 || min > 59 || sec < 0 || sec > 59)
        return range_error(at);
      std::tm tm{};
      tm.tm_year = ((f[5] & 0x80) ? 1900 : 2000) + yy - 1900;
      tm.tm_mon = mon - 1;
      tm.tm_mday = day;
      tm.tm_hour = hour;
      tm.tm_min = min;
      tm.tm_sec = sec;
      eeprom_.memory.clock_base_s = static_cast<int64_t>(timegm(&tm));
      eeprom_.memory.clock_set_at_ms = clock_.now_ms();
      eeprom_.memory.clock_set = true;
      reply_ack(at);
      return;
    }
    case kUlpdGet:
      reply_data({eeprom_.memory.ulpd}, at);
      return;
    case kUlpdPut:
      if (!has(f, 1) || f[4] > 1) return range_error(at);
      eeprom_.memory.ulpd = f[4];
      reply_ack(at);
      return;
    case kUlpdGauging:
      if (!has(f, 1)) return range_error(at);
      // With ULPD on every gauging test passes; with it off none can run.
      if (eeprom_.memory.ulpd == 0) reply_data({0, 0, 0}, at);
      else reply_data({1, f[4], 0}, at);
      return;
    case kUlpdWake:
      // Scheduled wake-up; programmed and occurred counts as two digits each.
      reply_data({1, '0', '3', '0', '3'}, at);
      return;
    case kChargeGet:
      reply_data({eeprom_.memory.charge_mode}, at);
      return;
    case kChargePut:
      if (!has(f, 1) || f[4] > 1) return range_error(at);
      eeprom_.memory.charge_mode = f[4];
      reply_ack(at);
      return;
    case kAdc: {
      if (!has(f, 1) || f[4] > 7) return range_error(at);
      static constexpr int base[8] = {3720, 1800, 512, 900, 210, 100, 0, 0};
      // The battery line follows the profile's reading; the others sit near their level.
      const int v = f[4] == 0 ? static_cast<int>(std::clamp(std::round(reading(profile_.battery)), 0.0, 65535.0))
                              : base[f[4]] + static_cast<int>(random() % 4);
      reply_data({static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}, at);
      return;
    }
    case kMobileStatus:
      reply_data({static_cast<uint8_t>(channel_ & 0xFF), static_cast<uint8_t>(channel_ >> 8),
                  static_cast<uint8_t>(power_level_), static_cast<uint8_t>(agc_),
                  1, 0, 0, 0, static_cast<uint8_t>(rts_ ? 1 : 0), 1},
                 at);
      return;
    case kDspVersion:
      reply_data({0x07, 0x51, 0x02, 0x10, 0x00, 0x00, 0x01, 0x03, 0x01, 0x04, 0x00, 0x02,
                  0x20, 0x26, 0x00, 0x11, 0x0C, 0x54, 0x00, 0x03, 0x00, 0x00, 0x02, 0x07},
                 at);
      return;
    case kEepromState:
      reply_data({0x00}, at);
      return;
    case kConfig:
      reply_data({0x0A, 0x00, 0x01, 0x0F, 0x02}, at);
      return;
    case kMobileVarGet:
      reply_data(std::vector<uint8_t>(eeprom_.memory.mobile_var.begin(), eeprom_.memory.mobile_var.end()), at);
      return;
    case kMobileVarPut:
      if (!has(f, 10)) return range_error(at);
      std::copy(f.begin() + 4, f.begin() + 14, eeprom_.memory.mobile_var.begin());
      reply_ack(at);
      return;
  }
}

}  // namespace kr7q::sim

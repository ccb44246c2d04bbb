#include "sim/handset.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kr7q::sim {

namespace {

// Factory power-level values, the same for every channel group of a band.
constexpr uint8_t kGsmLevels[15] = {161, 155, 147, 141, 135, 127, 121, 115,
                                    109, 103, 98,  94,  89,  85,  81};
constexpr uint8_t kDcsLevels[16] = {159, 152, 145, 139, 132, 126, 120, 113,
                                    107, 101, 97,  92,  86,  80,  74,  69};

uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// -1 when the byte is not two decimal digits.
int from_bcd(uint8_t b) {
  const int hi = b >> 4, lo = b & 0x0F;
  if (hi > 9 || lo > 9) return -1;
  return hi * 10 + lo;
}

}  // namespace

Handset::Handset(Clock& clock, Profile profile) : clock_(clock), profile_(std::move(profile)) {
  reset_eeprom();
  trim_ = eeprom_.trim;
  clock_.add_source(this);
}

Handset::~Handset() { clock_.remove_source(this); }

// ---------------------------------------------------------------------------
// Memory

bool Handset::trim_item_known(uint8_t item) {
  if (item < 0x30) return (item & 0x0F) <= 0x0E;  // GSM groups, PL5..PL19
  if (item < 0x80) return true;                   // DCS groups, PL0..PL15
  if (item <= 0x85) return true;
  if (item >= 0x90 && item <= 0x92) return true;
  if (item >= 0xA0 && item <= 0xA4) return true;
  if (item >= 0xC0 && item <= 0xC2) return true;
  if (item >= 0xD0 && item <= 0xD7) return true;
  return item == 0xE1 || item == 0xE2;
}

bool Handset::trim_two_bytes(uint8_t item) {
  return item == 0xD1 || item == 0xD2 || item == 0xD3 || item == 0xE1;
}

uint16_t Handset::default_trim(uint8_t item) const {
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

void Handset::reset_eeprom() {
  eeprom_ = Eeprom{};
  for (int i = 0; i < 256; ++i)
    if (trim_item_known(static_cast<uint8_t>(i))) eeprom_.trim[i] = default_trim(static_cast<uint8_t>(i));
  eeprom_.product_type = profile_.product_type;
  eeprom_.greeting.fill(' ');
  eeprom_.lock = {0, 1, 2, 3, 4};
  // Variant 1, English and German, two user defined keys.
  eeprom_.mobile_var = {1, 0, 0, 0, 0, 0x04, 0x01, 0x00, 2, 0};
  for (auto& p : eeprom_.phb) p.fill(0xFF);
  for (auto& r : eeprom_.rate) r.mcc_mnc.fill(' ');
  eeprom_.media_id = "MP01";
  for (int i = 0; i < 64; ++i) eeprom_.media.push_back(static_cast<uint8_t>(i * 7 + 3));
}

bool Handset::two_byte_trims() const {
  // The station pads the product type to 15 characters with blanks and
  // compares it with "KR7Q": every type beginning "KR7Q" sorts after it.
  std::string field = eeprom_.product_type.substr(0, 15);
  const size_t nul = field.find('\0');
  if (nul != std::string::npos) field.resize(nul);
  field.resize(15, ' ');
  return std::strcmp(field.c_str(), "KR7Q") > 0;
}

std::vector<uint8_t> Handset::text_field(const std::string& s, size_t width) const {
  // Fixed width, NUL filled, and one NUL more so that a reader of the text
  // stops inside this frame.
  std::vector<uint8_t> out(width + 1, 0);
  for (size_t i = 0; i < s.size() && i < width; ++i) out[i] = static_cast<uint8_t>(s[i]);
  return out;
}

std::vector<uint8_t> Handset::clock_bcd() const {
  int year, mon, day, hour, min, sec;
  if (eeprom_.clock_set) {
    const std::time_t t =
        static_cast<std::time_t>(eeprom_.clock_base_s + (clock_.now_ms() - eeprom_.clock_set_at_ms) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    year = tm.tm_year + 1900, mon = tm.tm_mon + 1, day = tm.tm_mday;
    hour = tm.tm_hour, min = tm.tm_min, sec = tm.tm_sec;
  } else {
    const LocalTime lt = clock_.local_time();
    year = lt.year, mon = lt.mon, day = lt.day, hour = lt.hour, min = lt.min, sec = lt.sec;
  }
  uint8_t m = to_bcd(mon);
  if (year < 2000) m = static_cast<uint8_t>(m | 0x80);  // the 19xx marker
  return {to_bcd(year % 100), m, to_bcd(day), to_bcd(hour), to_bcd(min), to_bcd(sec)};
}

uint32_t Handset::random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

uint8_t Handset::rssi_level() {
  // Around -88 dBm (0x2C half-dB steps above -110), a little unsteady.
  return static_cast<uint8_t>(0x2A + random() % 5);
}

// ---------------------------------------------------------------------------
// Power

void Handset::set_dtr(bool high) {
  if (dtr_ == high) return;
  dtr_ = high;
  if (!high) {
    power_off();
  } else if (rts_ && phase_ == Phase::kOff) {
    start_boot(now_us() + int64_t{profile_.boot_ms} * 1000);
  }
}

void Handset::set_rts(bool high) {
  if (rts_ == high) return;
  rts_ = high;
  if (high && dtr_ && phase_ == Phase::kOff) {
    start_boot(now_us() + int64_t{profile_.boot_ms} * 1000);
  } else if (!high && phase_ == Phase::kBooting && !restarting_) {
    // The power key released before the handset had latched its supply.
    phase_ = Phase::kOff;
    boot_due_us_ = kNever;
  }
  // Once running the handset holds its own supply: only MAIN SUPPLY stops it.
}

void Handset::power_off() {
  phase_ = Phase::kOff;
  restarting_ = false;
  boot_due_us_ = kNever;
  status_due_us_ = kNever;
  status_enabled_ = false;
  dummy_sim_ = false;
  state_ = kStateIdle;
  incoming_ticks_ = 0;
  dialled_.clear();
  last_dialled_.clear();
  channel_ = 62;
  power_level_ = 0xFF;
  agc_ = 0;
  rx_frame_.clear();
  out_.clear();  // what was still on its way is lost
  line_free_us_ = 0;
}

void Handset::start_boot(int64_t at_us) {
  phase_ = Phase::kBooting;
  boot_due_us_ = at_us;
  status_due_us_ = kNever;
  status_enabled_ = false;
  state_ = kStateIdle;
  incoming_ticks_ = 0;
  trim_ = eeprom_.trim;  // working values come from the non-volatile copy
}

void Handset::send_startup() {
  const int64_t at = boot_due_us_;
  boot_due_us_ = kNever;
  const Startup how = restarting_ ? Startup::kNormal : profile_.startup;
  restarting_ = false;
  switch (how) {
    case Startup::kNormal:
      queue_frame({0x00, 0x80, 0x01, 0x5A}, at);
      phase_ = Phase::kAwaitAnswer;
      break;
    case Startup::kSilent:
      phase_ = Phase::kDead;
      break;
    case Startup::kStatus:
      queue_frame({0x00, 0x80, 0x03, 0x20, 0x08, static_cast<uint8_t>(profile_.startup_status)}, at);
      phase_ = Phase::kDead;
      break;
    case Startup::kWrong:
      queue_frame({0x00, 0x80, 0x01, 0x10}, at);
      phase_ = Phase::kDead;
      break;
  }
}

void Handset::port_closed() {
  set_rts(false);
  set_dtr(false);
  rx_frame_.clear();
}

// ---------------------------------------------------------------------------
// Station to handset

void Handset::receive_byte(uint8_t b) {
  const int64_t at = std::max(now_us(), tx_free_us_) + kByteUs;
  tx_free_us_ = at;
  if (!rx_frame_.empty() && at - rx_last_us_ > kFrameGapUs) rx_frame_.clear();
  rx_last_us_ = at;
  if (rx_frame_.empty()) {
    if (b == 0x00) rx_frame_.push_back(b);  // anything else before a start byte is noise
    return;
  }
  if (rx_frame_.size() == 2 && b == 0x00) {
    rx_frame_.assign(1, 0x00);  // a zero count: this was the start of a new frame
    return;
  }
  rx_frame_.push_back(b);
  if (rx_frame_.size() >= 3 && rx_frame_.size() == size_t{rx_frame_[2]} + 3) {
    std::vector<uint8_t> frame;
    frame.swap(rx_frame_);
    frames_.push_back(frame);
    handle_frame(frame, at);
  }
}

int64_t Handset::tx_done_ms() const { return (tx_free_us_ + 999) / 1000; }

void Handset::handle_frame(const std::vector<uint8_t>& frame, int64_t at) {
  if (!dtr_) return;
  if (phase_ == Phase::kOff || phase_ == Phase::kBooting || phase_ == Phase::kDead) return;

  const Decoded d = commands_.decode(frame);
  if (!d.command) {
    if (frame[1] == 0x80) reply_nak(0x00, at);  // command not recognised
    return;
  }
  // Faults from the profile: a lost command, or a refusal with a given code.
  for (const std::string& name : d.names) {
    for (const std::string& lost : profile_.no_answer)
      if (upper(lost) == name) return;
  }
  for (const std::string& name : d.names) {
    for (const auto& [refused, code] : profile_.nak) {
      if (upper(refused) == name) {
        reply_nak(static_cast<uint8_t>(code), at);
        return;
      }
    }
  }

  if (phase_ == Phase::kAwaitAnswer) {
    if (d.command->op == Op::kStartTest) {
      phase_ = Phase::kTest;
    } else if (d.command->op == Op::kStartNormal) {
      phase_ = Phase::kNormal;
      state_ = kStateIdle;
      reported_ = false;
      // It reports its state once it has found the network, then now and then.
      status_due_us_ = at + 500 * 1000;
    } else if (frame[1] == 0x80) {
      reply_nak(0x0B, at);  // the start-up frame must be answered first
    }
    return;
  }
  dispatch(*d.command, frame, at);
}

void Handset::dispatch(const Command& c, const std::vector<uint8_t>& f, int64_t at) {
  const size_t n = f.size();
  auto has = [&](size_t data_bytes) { return n >= 4 + data_bytes; };
  auto range_error = [&] { reply_nak(0x01, at); };

  switch (c.op) {
    case Op::kAck:
    case Op::kInit:
      reply_ack(at);
      return;
    case Op::kStartTest:
    case Op::kStartNormal:
      return;  // only an answer to the start-up frame means anything
    case Op::kTermTest:
      // Leaves test mode and starts again; its start-up frame is the answer.
      restarting_ = true;
      start_boot(at + int64_t{profile_.boot_ms} * 1000);
      return;
    case Op::kEnableStatus:
      status_enabled_ = true;
      if (phase_ == Phase::kTest && profile_.status_ms > 0)
        status_due_us_ = at + int64_t{profile_.status_ms} * 1000;
      reply_ack(at);
      return;
    case Op::kDummySim:
      dummy_sim_ = c.arg != 0;
      reply_ack(at);
      return;
    case Op::kKey:
      if (phase_ == Phase::kNormal) on_key(static_cast<uint8_t>(c.arg), at);
      return;
    case Op::kChangeChannel:
      if (!has(2)) return range_error();
      channel_ = f[4] | f[5] << 8;
      reply_ack(at);
      return;
    case Op::kSetPowerLevel:
      if (!has(1)) return range_error();
      if (f[4] > 19 && f[4] != 0xFF) return range_error();
      power_level_ = f[4];
      reply_ack(at);
      return;
    case Op::kAgc:
      if (!has(1)) return range_error();
      agc_ = f[4] * 2 - 29;
      reply_ack(at);
      return;
    case Op::kMeasRssi:
      reply_data({rssi_level()}, at);
      return;

    case Op::kTrimGet: {
      if (!has(1) || !trim_item_known(f[4])) return range_error();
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
    case Op::kTrimPut: {
      if (!has(2) || !trim_item_known(f[4])) return range_error();
      const uint8_t item = f[4];
      const uint8_t count = f[2];
      if (item < 0x80) {
        // One byte as the operator sees it, or the handset's own 16-bit form.
        if (count == 3) trim_[item] = static_cast<uint16_t>(f[5] * 4);
        else if (count == 4) trim_[item] = static_cast<uint16_t>(f[5] | f[6] << 8);
        else return range_error();
      } else if (trim_two_bytes(item)) {
        if (count != 4) return range_error();
        trim_[item] = static_cast<uint16_t>(f[5] | f[6] << 8);
      } else {
        if (count != 3) return range_error();
        trim_[item] = f[5];
      }
      reply_ack(at);
      return;
    }
    case Op::kTrimGroup: {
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
      if (!wide && values != items.size()) return range_error();
      for (size_t i = 0; i < items.size(); ++i) {
        trim_[items[i]] = wide ? static_cast<uint16_t>(f[4 + 2 * i] | f[5 + 2 * i] << 8)
                               : static_cast<uint16_t>(f[4 + i] * 4);
      }
      reply_ack(at);
      return;
    }
    case Op::kTrimDefault:
      for (int i = 0; i < 256; ++i)
        if (trim_item_known(static_cast<uint8_t>(i))) trim_[i] = default_trim(static_cast<uint8_t>(i));
      reply_ack(at);
      return;
    case Op::kTrimSave:
      eeprom_.trim = trim_;
      reply_ack(at);
      return;

    case Op::kSwVersion: {
      std::string v = profile_.sw_version;
      v.resize(16, ' ');
      reply_data(text_field(v, 16), at);
      return;
    }
    case Op::kTranData: {
      const auto& mv = eeprom_.mobile_var;
      reply_data({'E', 'T', 'R', '0', '1', 'A', mv[5], mv[6], mv[7], 0x01, 0x00, 0x04}, at);
      return;
    }
    case Op::kImei:
      reply_data(text_field(profile_.imei, 15), at);
      return;
    case Op::kProductNumber:
      reply_data(text_field(c.arg == 1 ? profile_.product_number_1 : profile_.product_number_2, 15), at);
      return;
    case Op::kStationInfo: {
      if (!has(1) || f[4] < 1 || f[4] > 13) return range_error();
      std::string info = profile_.station_info;
      info.resize(13, ' ');
      reply_data({static_cast<uint8_t>(info[f[4] - 1])}, at);
      return;
    }
    case Op::kProductTypeGet:
      reply_data(text_field(eeprom_.product_type, 15), at);
      return;
    case Op::kProductTypePut:
      if (!has(7)) return range_error();
      eeprom_.product_type.assign(f.begin() + 4, f.begin() + 11);
      reply_ack(at);
      return;
    case Op::kHwRevision:
      reply_data(text_field("HW02", 8), at);
      return;
    case Op::kChecksum: {
      static constexpr uint8_t sums[3][2] = {{0x1F, 0xA0}, {0x3C, 0x21}, {0x0B, 0x7E}};
      reply_data({sums[c.arg][0], sums[c.arg][1]}, at);
      return;
    }
    case Op::kSimStatus:
      reply_data({0x01}, at);
      return;
    case Op::kSimId:
      reply_data(text_field(dummy_sim_ ? "89000000000000000001" : "89490200001234567890", 20), at);
      return;

    case Op::kErrFlagSet:
      eeprom_.err_flag = c.arg != 0;
      reply_ack(at);
      return;
    case Op::kErrFlagGet:
      reply_data({static_cast<uint8_t>(eeprom_.err_flag ? 1 : 0)}, at);
      return;
    case Op::kMemErase:
      // User data back to blank: greeting, lock, HKD table, phone book, rates.
      eeprom_.greeting.fill(' ');
      eeprom_.lock.fill(0);
      eeprom_.hkd = {};
      for (auto& p : eeprom_.phb) p.fill(0xFF);
      for (auto& r : eeprom_.rate) r = Eeprom::Rate{}, r.mcc_mnc.fill(' ');
      reply_ack(at);
      return;
    case Op::kGreeting:
      for (size_t i = 0; i < eeprom_.greeting.size() && 4 + i < n; ++i) eeprom_.greeting[i] = f[4 + i];
      reply_ack(at);
      return;
    case Op::kLockGet:
      reply_data(std::vector<uint8_t>(eeprom_.lock.begin(), eeprom_.lock.end()), at);
      return;
    case Op::kLockPut:
      if (!has(5)) return range_error();
      std::copy(f.begin() + 4, f.begin() + 9, eeprom_.lock.begin());
      reply_ack(at);
      return;
    case Op::kDac:
      if (!has(3) || f[4] > 1) return range_error();
      (f[4] == 1 ? eeprom_.aux_dac : eeprom_.charge_dac) = f[5] | f[6] << 8;
      reply_ack(at);
      return;
    case Op::kCallLimitGet:
      reply_data({eeprom_.call_limit}, at);
      return;
    case Op::kCallLimitPut:
      if (!has(1)) return range_error();
      eeprom_.call_limit = f[4];
      reply_ack(at);
      return;
    case Op::kClockGet:
      reply_data(clock_bcd(), at);
      return;
    case Op::kClockPut: {
      if (!has(6)) return range_error();
      const int yy = from_bcd(f[4]), mon = from_bcd(f[5] & 0x7F), day = from_bcd(f[6]);
      const int hour = from_bcd(f[7]), min = from_bcd(f[8]), sec = from_bcd(f[9]);
      if (yy < 0 || mon < 1 || mon > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
          min < 0 || min > 59 || sec < 0 || sec > 59)
        return range_error();
      std::tm tm{};
      tm.tm_year = ((f[5] & 0x80) ? 1900 : 2000) + yy - 1900;
      tm.tm_mon = mon - 1;
      tm.tm_mday = day;
      tm.tm_hour = hour;
      tm.tm_min = min;
      tm.tm_sec = sec;
      eeprom_.clock_base_s = static_cast<int64_t>(timegm(&tm));
      eeprom_.clock_set_at_ms = clock_.now_ms();
      eeprom_.clock_set = true;
      reply_ack(at);
      return;
    }
    case Op::kUlpdGet:
      reply_data({eeprom_.ulpd}, at);
      return;
    case Op::kUlpdPut:
      if (!has(1) || f[4] > 1) return range_error();
      eeprom_.ulpd = f[4];
      reply_ack(at);
      return;
    case Op::kUlpdGauging:
      if (!has(1)) return range_error();
      reply_data({1, f[4], 0}, at);  // every gauging test passed
      return;
    case Op::kUlpdWake:
      // Scheduled wake-up; programmed and occurred counts as two digits each.
      reply_data({1, '0', '3', '0', '3'}, at);
      return;
    case Op::kChargeGet:
      reply_data({eeprom_.charge_mode}, at);
      return;
    case Op::kChargePut:
      if (!has(1) || f[4] > 1) return range_error();
      eeprom_.charge_mode = f[4];
      reply_ack(at);
      return;
    case Op::kAdc: {
      if (!has(1) || f[4] > 7) return range_error();
      static constexpr int base[8] = {3720, 1800, 512, 900, 210, 100, 0, 0};
      const int v = base[f[4]] + static_cast<int>(random() % 4);
      reply_data({static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}, at);
      return;
    }
    case Op::kMobileStatus:
      reply_data({static_cast<uint8_t>(channel_ & 0xFF), static_cast<uint8_t>(channel_ >> 8),
                  static_cast<uint8_t>(power_level_), static_cast<uint8_t>(agc_),
                  1, 0, 0, 0, static_cast<uint8_t>(rts_ ? 1 : 0), 1},
                 at);
      return;
    case Op::kDspVersion:
      reply_data({0x07, 0x51, 0x02, 0x10, 0x00, 0x00, 0x01, 0x03, 0x01, 0x04, 0x00, 0x02,
                  0x20, 0x26, 0x00, 0x11, 0x0C, 0x54, 0x00, 0x03, 0x00, 0x00, 0x02, 0x07},
                 at);
      return;
    case Op::kEepromState:
      reply_data({0x00}, at);
      return;
    case Op::kConfig:
      reply_data({0x0A, 0x00, 0x01, 0x0F, 0x02}, at);
      return;
    case Op::kMobileVarGet:
      reply_data(std::vector<uint8_t>(eeprom_.mobile_var.begin(), eeprom_.mobile_var.end()), at);
      return;
    case Op::kMobileVarPut:
      if (!has(10)) return range_error();
      std::copy(f.begin() + 4, f.begin() + 14, eeprom_.mobile_var.begin());
      reply_ack(at);
      return;

    case Op::kHkdGet: {
      if (!has(1) || f[4] > 9) return range_error();
      const Eeprom::Hkd& h = eeprom_.hkd[f[4]];
      reply_data({h.source, h.entry, h.state}, at);
      return;
    }
    case Op::kHkdSource:
      if (!has(2) || f[4] > 9) return range_error();
      eeprom_.hkd[f[4]].source = f[5];
      reply_ack(at);
      return;
    case Op::kHkdEntry:
      if (!has(2) || f[4] > 9) return range_error();
      eeprom_.hkd[f[4]].entry = f[5];
      reply_ack(at);
      return;
    case Op::kHkdReset:
      eeprom_.hkd = {};
      reply_ack(at);
      return;
    case Op::kHkdState:
      if (!has(2) || f[4] > 9) return range_error();
      eeprom_.hkd[f[4]].state = f[5];
      reply_ack(at);
      return;
    case Op::kHkdStatus:
      if (!has(4) || f[4] > 9) return range_error();
      eeprom_.hkd[f[4]] = Eeprom::Hkd{f[5], f[6], f[7]};
      reply_ack(at);
      return;
    case Op::kPhbPut:
      if (!has(39) || f[4] < 1 || f[4] > 6) return range_error();
      std::copy(f.begin() + 5, f.begin() + 43, eeprom_.phb[f[4]].begin());
      reply_ack(at);
      return;
    case Op::kPhbGet: {
      if (!has(1) || f[4] < 1 || f[4] > 6) return range_error();
      std::vector<uint8_t> data{f[4]};
      data.insert(data.end(), eeprom_.phb[f[4]].begin(), eeprom_.phb[f[4]].end());
      reply_data(data, at);
      return;
    }
    case Op::kRateGet: {
      if (!has(1) || f[4] > 49) return range_error();
      const Eeprom::Rate& r = eeprom_.rate[f[4]];
      std::vector<uint8_t> data(r.mcc_mnc.begin(), r.mcc_mnc.end());
      data.push_back(r.speech);
      reply_data(data, at);
      return;
    }
    case Op::kRatePut:
      if (!has(7) || f[4] > 49) return range_error();
      std::copy(f.begin() + 5, f.begin() + 10, eeprom_.rate[f[4]].mcc_mnc.begin());
      eeprom_.rate[f[4]].speech = f[10];
      reply_ack(at);
      return;

    case Op::kMediaChecksum: {
      unsigned sum = 0;
      for (uint8_t b : eeprom_.media) sum += b;
      reply_data({static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>((sum >> 8) & 0xFF)}, at);
      return;
    }
    case Op::kMediaBlank:
      eeprom_.media.clear();
      eeprom_.media_id.clear();
      eeprom_.media_complete = true;
      reply_ack(at);
      return;
    case Op::kMediaRecord: {
      // Record: code, type, data. Type 1 names the pack, type 7 ends the
      // block; every other record's data go into the block.
      if (!has(1)) return range_error();
      if (eeprom_.media_complete) {
        eeprom_.media.clear();
        eeprom_.media_id.clear();
        eeprom_.media_complete = false;
      }
      const uint8_t type = f[4];
      if (type == 1) {
        eeprom_.media_id.clear();
        for (size_t i = 5; i < n && f[i] != 0 && eeprom_.media_id.size() < 8; ++i)
          eeprom_.media_id.push_back(static_cast<char>(f[i]));
      } else {
        eeprom_.media.insert(eeprom_.media.end(), f.begin() + 5, f.end());
      }
      if (type == 7) eeprom_.media_complete = true;
      reply_ack(at);
      return;
    }
    case Op::kMediaId:
      reply_data(text_field(eeprom_.media_id, 8), at);
      return;
  }
}

// ---------------------------------------------------------------------------
// Normal mode: keys and states

void Handset::on_key(uint8_t code, int64_t at) {
  if (code >= 0x40) return;  // releases change nothing
  const bool digit = (code >= 0x21 && code <= 0x2C);
  switch (state_) {
    case kStateIdle:
      if (digit) {
        static constexpr char chars[] = "1234567890*#";
        dialled_.push_back(chars[code - 0x21]);
      } else if (code == 0x35 && !dialled_.empty()) {  // CLR
        dialled_.pop_back();
      } else if (code == 0x36) {  // END
        dialled_.clear();
      } else if (code == 0x34) {  // SEND: dial, or redial the last number
        if (!dialled_.empty()) last_dialled_ = dialled_;
        dialled_.clear();
        if (!last_dialled_.empty()) set_state(kStateConversation, at);
      }
      break;
    case kStateIncoming:
      if (code == 0x34) set_state(kStateConversation, at);
      else if (code == 0x36) set_state(kStateIdle, at);
      break;
    case kStateConversation:
      if (code == 0x36) set_state(kStateIdle, at);
      break;
    default:
      break;
  }
}

void Handset::set_state(int s, int64_t at) {
  if (s == state_) return;
  state_ = s;
  incoming_ticks_ = 0;
  send_status(static_cast<uint8_t>(state_), rssi_level(), at + int64_t{profile_.think_ms} * 1000);
}

void Handset::status_tick(int64_t at) {
  status_due_us_ = profile_.status_ms > 0 ? at + int64_t{profile_.status_ms} * 1000 : kNever;
  if (phase_ == Phase::kTest) {
    if (status_enabled_) send_status(kStateIdle, rssi_level(), at);
    return;
  }
  if (phase_ != Phase::kNormal) return;
  // Now and then a call comes in (never before the first report); unanswered,
  // it gives up after a while.
  if (state_ == kStateIdle && reported_ && profile_.status_ms > 0 && random() % 6 == 0) {
    set_state(kStateIncoming, at);
    return;
  }
  if (state_ == kStateIncoming && ++incoming_ticks_ >= 4) {
    set_state(kStateIdle, at);
    return;
  }
  reported_ = true;
  send_status(static_cast<uint8_t>(state_), rssi_level(), at);
}

void Handset::send_status(uint8_t sub, uint8_t value, int64_t at) {
  queue_frame({0x00, 0x80, 0x03, 0x20, sub, value}, at);
}

// ---------------------------------------------------------------------------
// Handset to station

void Handset::reply_ack(int64_t at) { reply({0x00, 0x80, 0x01, 0x10}, at); }

void Handset::reply_nak(uint8_t code, int64_t at) { reply({0x00, 0x80, 0x02, 0x1F, code}, at); }

void Handset::reply_data(const std::vector<uint8_t>& data, int64_t at) {
  std::vector<uint8_t> frame{0x00, 0x80, static_cast<uint8_t>(data.size() + 1), 0x1A};
  frame.insert(frame.end(), data.begin(), data.end());
  reply(frame, at);
}

void Handset::reply(const std::vector<uint8_t>& frame, int64_t at) {
  const int64_t t = at + int64_t{profile_.think_ms} * 1000;
  if (profile_.garbage > 0) {
    // Line noise: never a start byte, so a receiver hunting for one skips it.
    std::vector<uint8_t> noise;
    for (int i = 0; i < profile_.garbage; ++i) noise.push_back(static_cast<uint8_t>(1 + random() % 255));
    queue_frame(noise, t);
  }
  queue_frame(frame, t);
}

void Handset::queue_frame(const std::vector<uint8_t>& bytes, int64_t at) {
  int64_t t = std::max(at, line_free_us_);
  for (uint8_t b : bytes) {
    t += kByteUs;
    out_.push_back(Pending{t, b});
  }
  line_free_us_ = t;
}

void Handset::deliver(int64_t now) {
  while (!out_.empty() && out_.front().due_us <= now) {
    if (arrived_.size() < kRxBufferBytes) arrived_.push_back(out_.front().byte);
    out_.pop_front();
  }
}

int64_t Handset::next_due_ms() const {
  int64_t due = std::min(boot_due_us_, status_due_us_);
  if (!out_.empty()) due = std::min(due, out_.front().due_us);
  if (due == kNever) return kNever;
  return (due + 999) / 1000;
}

void Handset::run_due(int64_t now_ms) {
  const int64_t now = now_ms * 1000;
  // Timers in the order they fall due; each may put bytes on the line, which
  // are delivered afterwards in line order.
  while (true) {
    const int64_t t = std::min(boot_due_us_, status_due_us_);
    if (t > now) break;
    if (boot_due_us_ == t) send_startup();
    else status_tick(t);
  }
  deliver(now);
}

int Handset::bytes_waiting() {
  deliver(now_us());
  return static_cast<int>(arrived_.size());
}

int Handset::read_byte() {
  deliver(now_us());
  if (arrived_.empty()) return -1;
  const int b = arrived_.front();
  arrived_.pop_front();
  return b;
}

}  // namespace kr7q::sim

#include "sim/handset.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kr7q::sim {

Handset::Handset(Clock& clock, Profile profile) : clock_(clock), profile_(std::move(profile)) {
  reset_eeprom();
  trim_ = eeprom_.trim.values;
  clock_.add_source(this);
}

Handset::~Handset() { clock_.remove_source(this); }

// ---------------------------------------------------------------------------
// Memory

void Handset::restore_memory(const Eeprom& memory) {
  eeprom_ = memory;
  trim_ = eeprom_.trim.values;
}

void Handset::reset_eeprom() {
  eeprom_.memory.reset(profile_);
  eeprom_.custom.reset();
  eeprom_.trim.reset();
}

std::vector<uint8_t> Handset::text_field(const std::string& s, size_t width) const {
  // Fixed width, NUL filled, and one NUL more so that a reader of the text
  // stops inside this frame.
  std::vector<uint8_t> out(width + 1, 0);
  for (size_t i = 0; i < s.size() && i < width; ++i) out[i] = static_cast<uint8_t>(s[i]);
  return out;
}

uint32_t Handset::random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

uint8_t Handset::rssi_level() {
  // Half-dB steps above -110 dBm.
  const double steps = std::round((reading(profile_.rssi) + 110.0) * 2.0);
  return static_cast<uint8_t>(std::clamp(steps, 0.0, 255.0));
}

double Handset::reading(const Reading& r) {
  if (reading_rng_ == 0) reading_rng_ = 0x9E3779B97F4A7C15ull ^ (uint64_t{profile_.reading_seed} * 0xBF58476D1CE4E5B9ull);
  // splitmix64: any seed, 0 included, gives a good stream.
  const auto next = [this] {
    uint64_t z = (reading_rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // Box-Muller: two uniform draws in (0, 1] give one normal draw.
  const double u1 = (static_cast<double>(next() >> 11) + 1.0) / 9007199254740992.0;
  const double u2 = static_cast<double>(next() >> 11) / 9007199254740992.0;
  const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  return r.level + r.drift * std::max(0, power_ups_ - 1) + r.spread * normal;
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
  if (!restarting_) ++power_ups_;
  phase_ = Phase::kBooting;
  boot_due_us_ = at_us;
  status_due_us_ = kNever;
  status_enabled_ = false;
  state_ = kStateIdle;
  incoming_ticks_ = 0;
  trim_ = eeprom_.trim.values;  // working values come from the non-volatile copy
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
  tx_wake_us_ = at;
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
    if (keep_frames_) frames_.push_back(frame);
    handle_frame(frame, at);
  }
}

void Handset::handle_frame(const Frame& frame, int64_t at) {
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
    answer_startup(*d.command, frame, at);
    return;
  }
  dispatch(*d.command, frame, at);
}

void Handset::dispatch(const Command& c, const Frame& f, int64_t at) {
  switch (c.family) {
    case Family::kTest:
      return test_command(c, f, at);
    case Family::kMemory:
      return memory_command(c, f, at);
    case Family::kCustom:
      return custom_command(c, f, at);
    case Family::kTrim:
      return trim_command(c, f, at);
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
  // Sized once: growing a 4-byte vector here misleads GCC 12's bounds warning.
  std::vector<uint8_t> frame(4 + data.size());
  frame[0] = 0x00;
  frame[1] = 0x80;
  frame[2] = static_cast<uint8_t>(data.size() + 1);
  frame[3] = 0x1A;
  std::copy(data.begin(), data.end(), frame.begin() + 4);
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

int64_t Handset::next_due_us() const {
  int64_t due = std::min({boot_due_us_, status_due_us_, tx_wake_us_});
  if (!out_.empty()) due = std::min(due, out_.front().due_us);
  return due;
}

int64_t Handset::next_due_ms() const {
  const int64_t due = next_due_us();
  return due == kNever ? kNever : (due + 999) / 1000;
}

void Handset::run_due(int64_t) {
  const int64_t now = now_us();
  if (tx_wake_us_ <= now) tx_wake_us_ = kNever;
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

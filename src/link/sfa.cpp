#include "link/sfa.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/command_frame.h"
#include "link/dictionary.h"

namespace kr7q {

namespace {

// Texts the handset returns with a NAK, by code; codes above 0x0D have none.
constexpr const char* kNakText[] = {
    "NAK 00:COMMAND NOT RECOGNISED",
    "NAK 01:DATA OUT OF RANGE",
    "NAK 02:COMMAND NOT SUPPORTED",
    "NAK 03:SIM PERSONAL CORRUPT",
    "NAK 04:SIM PERSONAL NOT ACTIVATED",
    "NAK 05:SIM PERSONAL ALREADY ENABLED",
    "NAK 06:SIM PERSONAL CONFLICT",
    "NAK 07:SIM PERSONAL NOT INITIALISED",
    "NAK 08:SIM PERSONAL LOCKED",
    "NAK 09:HKD ACTION LOCKED",
    "NAK 0A:FLASH ACCESS FAILED",
    "NAK 0B:OTHER COMMAND NEEDED PREVIOUSLY",
    "NAK 0C:CLOCK NOT INITIALISED",
    "NAK 0D:WRITE DATA PROHIBITED",
};
constexpr int kNakTexts = static_cast<int>(sizeof kNakText / sizeof kNakText[0]);

constexpr int kParamSize = 260;     // sfa_s_param, sfa_r_param, sfa_stat
constexpr int kStatusCopy = 9;      // bytes of a status report kept in sfa_stat

bool is_ack(const unsigned char* f) { return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x01 && f[3] == 0x10; }
bool is_nak(const unsigned char* f) { return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x02 && f[3] == 0x1F; }
bool is_startup(const unsigned char* f) {
  return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x01 && f[3] == 0x5A;
}
bool is_status(const unsigned char* f) { return f[0] == 0x00 && f[1] == 0x80 && f[2] == 0x03 && f[3] == 0x20; }

}  // namespace

Sfa::Sfa(Clock& clock, LogFile& log, SerialDevices& devices, Records* records)
    : off_records_(clock), records(records ? *records : off_records_), clock_(clock), log_(log), port_(devices) {}

// Last resort when the owner never closed the link: the driver's close drops
// DTR and RTS, so the handset is not left powered. No pauses here.
Sfa::~Sfa() = default;

// ---------------------------------------------------------------------------
// Log lines. Formatting is skipped when the log is off, so a quiet link costs
// nothing per byte.

void Sfa::logf(const char* fmt, ...) {
  if (!log_.is_open()) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(logbuf, sizeof logbuf, fmt, ap);
  va_end(ap);
  log_.log_out(logbuf);
}

void Sfa::log_line(const char* text) {
  if (!log_.is_open()) return;
  log_.log_out(text);
}

// ---------------------------------------------------------------------------
// Serial line and supply lines.

int Sfa::sfa_232_open(int comno, int mode) {
  (void)mode;  // every link mode uses the same line settings
  // A port still held (a power-up whose failure left it open, or an open that
  // was interrupted) is released first: the device is taken exclusively, so a
  // second open of it would be refused.
  if (port_.is_open()) sfa_232_close();
  const bool opened = port_.open(comno, [this](const std::string& why) {
    log_line(why.c_str());
    records.trace.note('!', "PORT " + why);
  });
  log_line("SFA:RS-232C OPEN FAST");
  if (!opened) {
    log_line("SFA:RS-232C OPEN FAIL");
    records.trace.note('!', "PORT open failed");
    return kFail;
  }
  records.trace.note('=', "PORT open");
  // Handset unpowered, power key released (the driver dropped both lines).
  clock_.delay(250);
  return kDone;
}

void Sfa::sfa_232_close() {
  log_line("SFA:RS-232C CLOSE");
  bool was_open = false;
  const int status = port_.close(&was_open);
  if (!was_open) return;
  if (status < 0) {
    logf("SFA:RS232C CLOSE ERROR : staus= %d", status);
    records.trace.note('!', "PORT close failed: status " + std::to_string(status));
  } else {
    records.trace.note('=', "PORT closed");
  }
}

int Sfa::sfa_232_send(unsigned char dat) {
  port_.write_byte(dat);
  return kDone;
}

// The bytes of one frame, in order, as sfa_232_send would queue them one by
// one, then held until they are on the wire so that a pause that follows is
// measured from the frame's end.
void Sfa::send_frame(const char* command_name, const unsigned char* frame, int len) {
  if (!port_.is_open() || len <= 0) return;
  port_.write_frame(frame, static_cast<size_t>(len));
  records.trace.frame_sent(command_name, frame, static_cast<size_t>(len));
  // Every frame gets the handset's answer time before F9 may give its wait
  // up, so a value entered just before F9 still goes in.
  stop_grace_until_ms_ = clock_.now_ms() + kStopGraceMs;
}

int Sfa::sfa_232_recv() {
  const int b = port_.read_byte();
  if (b < 0) return -1;  // nothing there after all (device gone): nothing logged
  logf("                    # RECV DATA: %02X   ", b);
  return b;
}

void Sfa::sfa_ms_ign(int mode) {
  log_line(mode == 1 ? "SFA:IGNITION ON    (RTS=HIGH)" : "SFA:IGNITION OFF   (RTS=LOW)");
  const bool switched = port_.set_ignition(mode == 1);
  if (!switched) log_line("SFA:IGNITION NOT SWITCHED : THE PORT CANNOT DRIVE RTS");
  trace_line_switch("RTS", mode, switched);
}

void Sfa::sfa_ms_supply(int mode) {
  if (sfa_sw == 0) {
    port_.keep_supply(mode == 1);
    return;
  }
  const bool switched = port_.set_supply(mode == 1);
  trace_line_switch("DTR", mode, switched);
  clock_.delay(500);  // the supply settles
  log_line(mode == 1 ? "SFA:MAIN SUPPLY ON  (DTR=HIGH)" : "SFA:MAIN SUPPLY OFF (DTR=LOW)");
  // A device without modem lines (or one that went away) switched nothing:
  // the trace must not suggest the handset's supply changed.
  if (!switched) log_line("SFA:MAIN SUPPLY NOT SWITCHED : THE PORT CANNOT DRIVE DTR");
}

// "DTR on", "RTS off" ...; a line the port could not drive is a failure line.
void Sfa::trace_line_switch(const char* line, int mode, bool switched) {
  if (!records.trace.is_open()) return;
  const std::string what = std::string(line) + (mode == 1 ? " on" : " off");
  if (switched) {
    records.trace.note('=', what);
  } else {
    records.trace.note('!', what + " NOT SWITCHED: the port cannot drive " + line);
  }
}

bool Sfa::port_lost() { return port_.lost(); }

// ---------------------------------------------------------------------------
// Dictionary lookup.

int Sfa::command_cmp(const char* command_name) {
  if (command_name == nullptr) command_name = "";
  const int idx = find_command(command_name);
  if (idx < 0) logf("SFA:COMMAND UNKNOWN : %s", command_name);
  return idx;
}

// ---------------------------------------------------------------------------
// Sending.

const GSM_HH_CODE* Sfa::sendable_entry(const char* command_name) {
  if (sfa_sw == 0 || mode_stat == -1) return nullptr;
  const int idx = command_cmp(command_name);
  if (idx < 0) {
    record_refused(command_name, "not in the command dictionary");
    return nullptr;
  }
  return &gsm_hh[idx];
}

int Sfa::sfa_send(const char* command_name, int mode) {
  const GSM_HH_CODE* found = sendable_entry(command_name);
  if (!found) return kNak;
  const GSM_HH_CODE& entry = *found;
  // Prefix, then the entry's data bytes from the send buffer.
  const CommandFrame f = frame_of_entry(entry, sfa_s_param);
  if (!clear_to_send(command_name)) return kStopped;
  send_frame(command_name, f.bytes, f.len);
  log_sent(command_name, f.bytes, f.len);
  return after_send(command_name, entry, mode, f.bytes, f.len);
}

int Sfa::sfa_send_data(const char* command_name, const unsigned char* data, int n, int mode) {
  const GSM_HH_CODE* found = sendable_entry(command_name);
  if (!found) return kNak;
  const GSM_HH_CODE& entry = *found;
  CommandFrame f;
  if (!frame_with_data(entry, data, n, &f)) {
    logf("SFA:%s NOT SENT : %d DATA BYTES DO NOT FIT IN ONE FRAME", command_name, n);
    record_refused(command_name, "too many data bytes for one frame");
    return kNak;
  }
  if (!clear_to_send(command_name)) return kStopped;
  send_frame(command_name, f.bytes, f.len);
  log_sent(command_name, f.bytes, f.len);
  return after_send(command_name, entry, mode, f.bytes, f.len);
}

void Sfa::log_sent(const char* command_name, const unsigned char* frame, int len) {
  if (!log_.is_open()) return;
  // The frame's entries in one write, in the file before the reply is awaited.
  LogFile::Batch batch(log_);
  for (int i = 0; i < len; ++i) logf("# SEND DATA %2d : %02X", i, frame[i]);
  log_line(command_name);
}

void Sfa::refuse(const char* command_name, const char* log_why, const char* record_why, int code) {
  logf("SFA:%s NOT SENT : %s", command_name, log_why);
  record_refused(command_name, record_why, code);
}

int Sfa::sfa_n_send(const char* command_name, int mode, int length) {
  const GSM_HH_CODE* found = sendable_entry(command_name);
  if (!found) return kNak;
  const GSM_HH_CODE& entry = *found;
  // Bytes 0 to length of the send buffer follow the prefix; -1 sends none.
  if (length < -1) length = -1;
  if (length >= kParamSize) {
    logf("SFA:%s NOT SENT : %d DATA BYTES, AT MOST %d FIT", command_name, length + 1, kParamSize);
    record_refused(command_name, "too many data bytes");
    return kNak;
  }

  const CommandFrame f = frame_with_raw(entry, sfa_s_param, length);
  if (!clear_to_send(command_name)) return kStopped;
  send_frame(command_name, f.bytes, f.len);
  if (log_.is_open()) {
    LogFile::Batch batch(log_);
    logf("# SEND DATA: %s", entry.useri);
    for (int i = 0; i <= length; ++i) logf("# SEND DATA %2d : %02X", i, sfa_s_param[i]);
    log_line(command_name);
  }
  return after_send(command_name, entry, mode, f.bytes, f.len);
}

// What follows a frame on the wire: the handset's restart after it left test
// mode, then the acknowledgement the dictionary asks for.
int Sfa::after_send(const char* command_name, const GSM_HH_CODE& entry, int mode, const unsigned char* frame,
                    int len) {
  // The reply's entries in one write once the exchange is over.
  LogFile::Batch batch(log_);
  CommandReport rec{command_name, frame, static_cast<size_t>(len)};
  int result = kDone;
  rec.outcome = CommandOutcome::kSent;
  if (std::strncmp(command_name, "TERM_TEST", 9) == 0 && sfa_initial_ack_chk(3) != 1) {
    if (stopped_) {
      result = kStopped;
      rec.outcome = CommandOutcome::kStopped;
    } else {
      log_line("FAIL_INIT_ACK");
      records.trace.note('!', "TIME-OUT: no start-up frame after TERM_TEST");
      result = sfa_power != -1 ? kPowerStatus + sfa_power : kNoInitialAck;
      rec.outcome = CommandOutcome::kNoStartUp;
    }
  } else if (mode != 1 && entry.resp != 0) {
    result = sfa_ack_chk(entry.wait);
    rec.outcome = ack_outcome_;
    if (ack_outcome_ == CommandOutcome::kNak) rec.nak_code = nak_code_;
    if (ack_outcome_ == CommandOutcome::kAck || ack_outcome_ == CommandOutcome::kAnswer ||
        ack_outcome_ == CommandOutcome::kNak) {
      rec.reply = sfa_r_param;
      rec.reply_len = static_cast<size_t>(sfa_r_param[2]) + 3;
    }
  }
  rec.code = result;
  report(rec);
  return result;
}

void Sfa::record_refused(const char* command_name, const char* why, int code) {
  CommandReport rec{command_name};
  rec.outcome = CommandOutcome::kRefused;
  rec.code = code;
  rec.detail = why;
  report(rec);
}

void Sfa::report(const CommandReport& r) {
  if (on_command) on_command(r);
}

bool Sfa::stop_asked() {
  if (!stop_waiting || !stop_waiting()) return false;
  if (clock_.now_ms() < stop_grace_until_ms_) return false;
  stopped_ = true;
  gave_up_for_stop_ = true;
  return true;
}

bool Sfa::wait_or_stop(int64_t deadline_ms) {
  if (!stop_waiting) {
    clock_.wait_until(deadline_ms);
    return false;
  }
  if (stop_asked()) return true;
  int64_t until = std::min(deadline_ms, clock_.now_ms() + kStopCheckMs);
  if (stop_grace_until_ms_ > clock_.now_ms()) until = std::min(until, stop_grace_until_ms_);
  clock_.wait_until(until);
  return stop_asked();
}

bool Sfa::pause_or_stop(int ms) {
  if (!stop_waiting) {
    clock_.delay(ms);
    return false;
  }
  const int64_t end = clock_.now_ms() + ms;
  while (clock_.now_ms() < end)
    if (wait_or_stop(end)) return true;
  return stop_asked();
}

bool Sfa::clear_to_send(const char* command_name) {
  // F9 has given up a wait and still waits to switch the handset off: the
  // rest of that routine's commands would only hold it back (the save is
  // sent with no stop wired). A command F9 merely came after goes out.
  if (!stop_waiting || !stop_waiting()) gave_up_for_stop_ = false;
  if (gave_up_for_stop_ || !drop_late_reply()) {
    logf("SFA:%s NOT SENT : POWER-OFF ASKED FOR", command_name);
    records.trace.note('!', std::string("STOPPED: ") + command_name + " not sent, the power-off was asked for");
    CommandReport rec{command_name};
    rec.outcome = CommandOutcome::kStopped;
    rec.code = kStopped;
    rec.detail = "not sent: the power-off was asked for";
    report(rec);
    return false;
  }
  return true;
}

bool Sfa::drop_late_reply() {
  if (!late_reply_) return true;
  // The answer to the command whose wait was given up must not be taken for
  // the answer to this one: it is awaited (until that command's own wait
  // would have ended) and dropped. The save has no stop wired and waits it
  // out; any other command gives way to an F9 typed meanwhile, the answer
  // still awaited before the save.
  while (clock_.now_ms() < late_deadline_ms_) {
    if (sfa_recv_size() < 4) {
      if (wait_or_stop(late_deadline_ms_)) return false;
      continue;
    }
    if (sfa_recv(5) == 0) break;
    if (is_ack(sfa_r_param) || is_nak(sfa_r_param) || sfa_r_param[3] == 0x1A) {
      log_line("SFA:LATE REPLY DISCARDED");
      records.trace.note('!', "late reply to an abandoned command discarded");
      break;
    }
  }
  late_reply_ = false;
  return true;
}

void Sfa::trace_skipped() {
  if (rx_.skipped_count() == 0) return;
  records.trace.bytes_skipped(rx_.skipped(), rx_.skipped_kept(), rx_.skipped_count());
  rx_.clear_skipped();
}

const char* Sfa::nak_text(int code) { return code >= 0 && code < kNakTexts ? kNakText[code] : nullptr; }

int Sfa::sfa_send_key(const char* chr) {
  const std::string key = chr ? chr : "";
  int result = kFail;
  if (sfa_send(("KEY_M_" + key).c_str(), 0) == kDone) {
    clock_.delay(50);
    result = sfa_send(("KEY_B_" + key).c_str(), 0) == kDone ? kDone : kFail;
  }
  clock_.delay(10);
  return result;
}

// ---------------------------------------------------------------------------
// Receiving.

int Sfa::sfa_recv_size() {
  const int n = port_.bytes_waiting();
  return n > 0 ? n : 0;
}

int Sfa::sfa_recv(int timeout) { return recv_frame(timeout, false, kNever); }

int Sfa::sfa_recv_idle(int timeout, int64_t give_up_ms) { return recv_frame(timeout, true, give_up_ms); }

bool Sfa::key_is_waiting() const { return key_waiting && key_waiting(); }

int Sfa::recv_frame(int timeout, bool give_way, int64_t give_up_ms) {
  const int64_t deadline = clock_.time_s() + timeout;
  if (sfa_sw == 0) return 0;
  // A frame's entries (a line a byte) in one write once it is whole or given up.
  LogFile::Batch batch(log_);

  rx_.start();
  int result = 0;
  int known = 0;  // bytes known to be waiting: no need to ask the port again
  // Idle receptions: once a key waits, a frame begun gets kKeyFrameMs more to
  // end (one of the longest frames takes 50 ms at line rate), so a frame cut
  // off by noise or a falling-silent handset never holds the key.
  int64_t key_limit = kNever;
  while (!rx_.complete() && clock_.time_s() < deadline && clock_.now_ms() < key_limit) {
    if (known == 0) {
      // Between frames a waiting key comes first: a line full of noise must
      // not keep the operator's F9 from being read.
      if (give_way && rx_.hunting() && (key_is_waiting() || clock_.now_ms() >= give_up_ms)) break;
      if (give_way && key_limit == kNever && key_is_waiting()) key_limit = clock_.now_ms() + kKeyFrameMs;
      known = sfa_recv_size();
    }
    const int b = known > 0 ? sfa_232_recv() : -1;
    if (b < 0) {
      // Nothing waiting: sleep until a byte comes or the deadline's second.
      // Only a command's wait may be given up; the idle loops give way to keys.
      known = 0;
      if (give_way) {
        clock_.wait_until(std::min(deadline * 1000, key_limit));
      } else if (wait_or_stop(deadline * 1000)) {
        break;
      }
      continue;
    }
    --known;
    if (rx_.feed(static_cast<uint8_t>(b), sfa_r_param) != FrameReceiver::Step::kComplete) continue;
    trace_skipped();
    const auto frame_len = static_cast<size_t>(rx_.frame_len());
    if (sfa_r_param[1] == 0x80) {
      result = 1;
      records.trace.frame_received(sfa_r_param, frame_len);
    } else {
      // Another channel's frame: dropped. The wait keeps its deadline,
      // so a stream of such frames cannot hold the station for ever.
      records.trace.frame_dropped(sfa_r_param, frame_len);
      rx_.start();
    }
  }
  trace_skipped();
  if (result == 0 && !rx_.hunting()) records.trace.frame_cut(sfa_r_param, static_cast<size_t>(rx_.taken()));
  if (result == 1) sfa_rdat_chk();
  logf("# RECV STATUS: %02X", result);
  return result;
}

void Sfa::sfa_rdat_chk() {
  if (!is_status(sfa_r_param)) return;
  std::memcpy(sfa_stat, sfa_r_param, kStatusCopy);
  sub_stat = sfa_r_param[4];
  if (sfa_r_param[4] == 8) sfa_power = sfa_r_param[5];
}

int Sfa::sfa_ack_chk(int8_t timeout) {
  const int64_t start = clock_.time_s();
  const int64_t limit = static_cast<int64_t>(timeout) + 2;
  stopped_ = false;
  while (clock_.time_s() - start <= limit) {
    if (sfa_recv_size() < 4) {
      // A frame is read only once four bytes are there; wake on the next byte
      // or when the last second of the wait has passed.
      if (wait_or_stop((start + limit + 1) * 1000)) break;
      continue;
    }
    if (sfa_recv(5) == 0) {
      if (stopped_) break;
      ack_outcome_ = CommandOutcome::kCutOff;
      return kNak;
    }
    if (is_ack(sfa_r_param) || sfa_r_param[3] == 0x1A) {
      ack_outcome_ = is_ack(sfa_r_param) ? CommandOutcome::kAck : CommandOutcome::kAnswer;
      return kDone;
    }
    if (is_nak(sfa_r_param)) {
      const int code = sfa_r_param[4];
      if (code < kNakTexts) log_line(kNakText[code]);
      ack_outcome_ = CommandOutcome::kNak;
      nak_code_ = code;
      if (records.trace.is_open()) {
        char unknown[16];
        std::snprintf(unknown, sizeof unknown, "NAK %02X", code);
        records.trace.note('!', code < kNakTexts ? kNakText[code] : unknown);
      }
      return kNak;
    }
    // Status reports and start-up frames: the wait goes on.
  }
  if (stopped_) {
    // Given up at the operator's word: the command counts as failed, and its
    // answer, should it still come, is dropped before the next command.
    log_line("ACK_CHK STOPPED");
    records.trace.note('!', "STOPPED: the wait for the acknowledgement was given up");
    ack_outcome_ = CommandOutcome::kStopped;
    late_reply_ = true;
    late_deadline_ms_ = (start + limit + 1) * 1000;
    return kStopped;
  }
  log_line("ACK_CHK TIMEOUT");
  records.trace.note('!', "TIME-OUT: no acknowledgement within " + std::to_string(limit) + " s");
  ack_outcome_ = CommandOutcome::kTimeOut;
  return kTimeOut;
}

int Sfa::sfa_initial_ack_chk(int timeout) {
  const int64_t start = clock_.time_s();
  stopped_ = false;
  while (clock_.time_s() - start <= timeout) {
    if (sfa_recv_size() == 0) {
      if (wait_or_stop((start + timeout + 1) * 1000)) return 0;
      continue;
    }
    if (sfa_recv(5) == 1 && is_startup(sfa_r_param)) return 1;
    if (stopped_) return 0;
  }
  return 0;
}

void Sfa::sfa_recv_buf_clr() {
  if (sfa_sw == 0) return;
  while (sfa_recv_size() > 0) {
    const int b = sfa_232_recv();
    if (b < 0) break;
    rx_.skip(static_cast<uint8_t>(b));
  }
  trace_skipped();
}

int Sfa::sfa_status(int* stat) {
  if (sfa_sw == 0) return 0;
  // A second at most, so the caller's loop still keeps its clock on screen
  // when the line never falls silent.
  const int64_t stop = clock_.now_ms() + kIdleDrainMs;
  while (sfa_recv_size() > 0 && !key_is_waiting() && clock_.now_ms() < stop) sfa_recv_idle(2, stop);
  if (stat) *stat = (mode_stat == 8 || mode_stat == 9) ? sub_stat : -1;
  return mode_stat;
}

// ---------------------------------------------------------------------------
// Opening and closing.

void Sfa::initial_groval() {
  std::memset(sfa_s_param, 0, sizeof sfa_s_param);
  std::memset(sfa_r_param, 0, sizeof sfa_r_param);
  std::memset(sfa_stat, 0, sizeof sfa_stat);
  sfa_power = -1;
  sub_stat = -1;
}

// A power-up given up at the operator's word: the lines down at once.
int Sfa::stopped_power_up() {
  log_line("SFA:POWER-UP STOPPED");
  records.trace.note('!', "STOPPED: the power-up was given up");
  power_down_after_failure();
  return kStopped;
}

// Handset off and port released after a failed power-up.
void Sfa::power_down_after_failure() {
  sfa_ms_ign(0);
  sfa_ms_supply(0);
  sfa_232_close();
  sfa_sw = 0;
  mode_stat = -1;
}

void Sfa::log_first_frame_bytes() {
  logf("# SFA DATA: %02X%02X%02X%02X", sfa_r_param[0], sfa_r_param[1], sfa_r_param[2], sfa_r_param[3]);
}

int Sfa::sfa_open(int debug_flg, int comno, int power_type, int mode) {
  (void)debug_flg;
  (void)power_type;  // always "power the handset up"
  log_line("<< SFA:OPEN >>");
  initial_groval();
  // COM1 to COM4 only, unless the port was named by its device path: then
  // the COM number (from PORT) does not choose anything.
  if ((comno < 1 || comno > 4) && !port_.names_its_device()) {
    logf("SFA:COM%d NOT AVAILABLE : USE COM1 TO COM4", comno);
    port_.set_failure({"NO COM" + std::to_string(comno) + ": SET PORT TO 1 TO 4",
                     "COM" + std::to_string(comno) + " is not available: set PORT to 1 to 4, "
                     "or name the port with --device PATH"});
    sfa_sw = 0;
    return kFail;
  }
  if (mode != 7 && mode != 8 && mode != 9) {
    logf("SFA:LINK MODE %d UNKNOWN : USE 7, 8 OR 9", mode);
    sfa_sw = 0;
    return kFail;
  }
  if (sfa_232_open(comno, mode) != kDone) {
    sfa_sw = 0;
    return kFail;
  }
  sfa_sw = 1;
  sfa_power = -1;
  stopped_ = false;
  late_reply_ = false;

  // Power up: supply, settle, power key; the handset then sends its start-up
  // frame within ten seconds. The operator may give the power-up up at any
  // wait: the lines go down at once.
  sfa_recv_buf_clr();
  sfa_ms_supply(1);
  if (pause_or_stop(500)) return stopped_power_up();
  sfa_ms_ign(1);
  sfa_recv_buf_clr();

  if (sfa_recv(10) == 0) {
    if (stopped_) return stopped_power_up();
    power_down_after_failure();
    clock_.delay(2000);
    log_first_frame_bytes();
    return kNoResponse;
  }
  if (is_status(sfa_r_param) && sfa_r_param[4] == 8 && sfa_r_param[5] != 3) {
    const int status = sfa_r_param[5];
    power_down_after_failure();
    return kPowerStatus + status;
  }
  if (sfa_power == 3 && pause_or_stop(2000)) return stopped_power_up();

  log_first_frame_bytes();
  mode_stat = mode;
  if (!is_startup(sfa_r_param)) {
    // Port and power stay as they are; the caller closes the link.
    log_line("SFA:INITIALISE TESTSET FAST 7Q FAIL");
    return kNoInitialAck;
  }

  int result = kDone;
  if (mode == 7 || mode == 9) {
    sfa_s_param[0] = 0x5C;
    result = sfa_send("TEST_MODE_ACK", 1);
    if (result != kDone) return result;
    sfa_recv_buf_clr();
    mode_stat = 0;
  }
  if (mode == 8 || mode == 9) {
    result = sfa_norm_ack(mode);
    if (result == kStopped) return stopped_power_up();
    if (result != kDone) {
      power_down_after_failure();
      log_line("SFA:TESTSET MODE FAIL ");
    }
  }
  clock_.delay(100);
  return result;
}

int Sfa::sfa_norm_ack(int mode) {
  int r;
  if (mode == 9) {
    // Soft SIM: enable the dummy SIM in test mode, then leave test mode; the
    // handset restarts and sends a second start-up frame.
    if (pause_or_stop(250)) return kStopped;
    r = sfa_send("DMY_SIM_ENA", 0);
    if (r != kDone) return r;
    r = sfa_send("TERM_TEST", 1);
    if (r != kDone) return r;
  }
  r = sfa_send("NORM_MODE_ACK_7Q", 1);
  if (r != kDone) return r;
  sfa_recv_buf_clr();
  mode_stat = mode;
  return kDone;
}

bool Sfa::sfa_close_lines() {
  // sfa_sw is 0 with a port still held only when an open was interrupted
  // before the handset was powered; release the port then too.
  if (sfa_sw == 0 && !port_.is_open()) return false;  // a power-up that failed and closed the link itself
  initial_groval();
  mode_stat = -1;
  sfa_ms_ign(0);
  sfa_ms_supply(0);
  sfa_232_close();
  sfa_sw = 0;
  log_line("SFA:CLOSE");
  return true;
}

void Sfa::sfa_close() {
  if (sfa_close_lines()) clock_.delay(kCloseSettleMs);
}

bool Sfa::port_gone() const { return port_.gone(); }

int Sfa::sfa_open_as_test_mode(int comno) {
  if (sfa_232_open(comno, 7) != kDone) return kFail;
  sfa_sw = 1;
  mode_stat = 0;
  return kDone;
}

}  // namespace kr7q

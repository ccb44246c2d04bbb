#include "link/sfa.h"

#include <string>

#include "link/dictionary.h"
#include "link/link_log.h"

namespace kr7q {

Sfa::Sfa(Clock& clock, LogFile& log, SerialDevices& devices, Records* records)
    : clock_(clock),
      log_(log),
      off_records_(clock),
      records_(records ? *records : off_records_),
      port_(devices, clock, log, records_.trace),
      rx_waits_(clock, log, records_.trace, port_, rx_, sfa_sw_),
      commands_(log) {}

// Last resort when the owner never closed the link: the driver's close drops
// DTR and RTS, so the handset is not left powered. No pauses here.
Sfa::~Sfa() = default;

// ---------------------------------------------------------------------------
// Serial line and supply lines: the port driver's.

int Sfa::sfa_232_open(int comno, int mode) {
  (void)mode;  // every link mode uses the same line settings
  return port_.open(comno) ? kDone : kFail;
}

void Sfa::sfa_232_close() { port_.close(); }

int Sfa::sfa_232_send(unsigned char dat) {
  port_.write_byte(dat);
  return kDone;
}

int Sfa::sfa_232_recv() { return rx_waits_.read_byte(); }

void Sfa::sfa_ms_ign(int mode) { port_.switch_ignition(mode == 1); }

void Sfa::sfa_ms_supply(int mode) {
  // Before the link is switched on only the value is kept.
  if (sfa_sw_ == 0) {
    port_.keep_supply(mode == 1);
    return;
  }
  port_.switch_supply(mode == 1);
}

bool Sfa::port_lost() { return port_.lost(); }

bool Sfa::port_gone() const { return port_.gone(); }

int Sfa::command_cmp(const char* command_name) { return commands_.index_of(command_name); }

// ---------------------------------------------------------------------------
// Sending: names to frames by the front end, frames out by the driver,
// answers awaited by the reception.

const GSM_HH_CODE* Sfa::sendable_entry(const char* command_name) {
  if (sfa_sw_ == 0 || mode_stat_ == -1) return nullptr;
  const int idx = commands_.index_of(command_name);
  if (idx < 0) {
    record_refused(command_name, "not in the command dictionary");
    return nullptr;
  }
  return &gsm_hh[idx];
}

template <typename LogSent>
int Sfa::transmit(const char* command_name, const GSM_HH_CODE& entry, int mode, const CommandFrame& f,
                  LogSent log_sent) {
  if (!rx_waits_.clear_to_send(command_name)) {
    CommandReport rec{command_name};
    rec.outcome = CommandOutcome::kStopped;
    rec.code = kStopped;
    rec.detail = "not sent: the power-off was asked for";
    report(rec);
    return kStopped;
  }
  // Held until on the wire, so that a pause that follows counts from the
  // frame's end.
  if (port_.is_open() && f.len > 0) {
    port_.write_frame(f.bytes, static_cast<size_t>(f.len));
    records_.trace.frame_sent(command_name, f.bytes, static_cast<size_t>(f.len));
    rx_waits_.frame_sent();
  }
  log_sent();
  return after_send(command_name, entry, mode, f.bytes, f.len);
}

int Sfa::sfa_send(const char* command_name, int mode) {
  const GSM_HH_CODE* entry = sendable_entry(command_name);
  if (!entry) return kNak;
  // Prefix, then the entry's data bytes from the send buffer.
  const CommandFrame f = commands_.entry_frame(*entry);
  return transmit(command_name, *entry, mode, f, [&] { commands_.log_sent(command_name, f); });
}

int Sfa::sfa_send_data(const char* command_name, const unsigned char* data, int n, int mode) {
  const GSM_HH_CODE* entry = sendable_entry(command_name);
  if (!entry) return kNak;
  CommandFrame f;
  const char* why = "";
  if (!commands_.data_frame(command_name, *entry, data, n, &f, &why)) {
    record_refused(command_name, why);
    return kNak;
  }
  return transmit(command_name, *entry, mode, f, [&] { commands_.log_sent(command_name, f); });
}

int Sfa::sfa_n_send(const char* command_name, int mode, int length) {
  const GSM_HH_CODE* entry = sendable_entry(command_name);
  if (!entry) return kNak;
  // Bytes 0 to length of the send buffer follow the prefix; -1 sends none.
  if (length < -1) length = -1;
  CommandFrame f;
  const char* why = "";
  if (!commands_.raw_frame(command_name, *entry, length, &f, &why)) {
    record_refused(command_name, why);
    return kNak;
  }
  return transmit(command_name, *entry, mode, f, [&] { commands_.log_raw_sent(command_name, *entry, length); });
}

void Sfa::refuse(const char* command_name, const char* log_why, const char* record_why, int code) {
  log_format(log_, "SFA:%s NOT SENT : %s", command_name, log_why);
  record_refused(command_name, record_why, code);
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
  if (std::string_view(command_name).starts_with("TERM_TEST") && rx_waits_.await_startup(3) != 1) {
    if (rx_waits_.stopped()) {
      result = kStopped;
      rec.outcome = CommandOutcome::kStopped;
    } else {
      log_text(log_, "FAIL_INIT_ACK");
      records_.trace.note('!', "TIME-OUT: no start-up frame after TERM_TEST");
      result = sfa_power() != -1 ? kPowerStatus + sfa_power() : kNoInitialAck;
      rec.outcome = CommandOutcome::kNoStartUp;
    }
  } else if (mode != 1 && entry.resp != 0) {
    result = rx_waits_.await_ack(entry.wait);
    const CommandOutcome seen = rx_waits_.outcome();
    rec.outcome = seen;
    if (seen == CommandOutcome::kNak) rec.nak_code = rx_waits_.nak_code();
    if (seen == CommandOutcome::kAck || seen == CommandOutcome::kAnswer || seen == CommandOutcome::kNak) {
      rec.reply = last_frame().data();
      rec.reply_len = last_frame().size();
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
  if (on_command_) on_command_(r);
}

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
// Receiving: the reception's.

int Sfa::sfa_recv_size() { return rx_waits_.bytes_waiting(); }

int Sfa::sfa_recv(int timeout) { return rx_waits_.receive(timeout, false, kNever); }

int Sfa::sfa_recv_idle(int timeout, int64_t give_up_ms) { return rx_waits_.receive(timeout, true, give_up_ms); }

int Sfa::sfa_ack_chk(int8_t timeout) { return rx_waits_.await_ack(timeout); }

int Sfa::sfa_initial_ack_chk(int timeout) { return rx_waits_.await_startup(timeout); }

void Sfa::sfa_recv_buf_clr() { rx_waits_.drain(); }

int Sfa::sfa_status(int* stat) {
  if (sfa_sw_ == 0) return 0;
  // A second at most, so the caller's loop still keeps its clock on screen
  // when the line never falls silent.
  rx_waits_.drain_frames(clock_.now_ms() + kIdleDrainMs);
  if (stat) *stat = (mode_stat_ == 8 || mode_stat_ == 9) ? sub_stat() : -1;
  return mode_stat_;
}

// ---------------------------------------------------------------------------
// Opening and closing.

void Sfa::initial_groval() {
  commands_.clear();
  rx_.reset();
}

// A power-up given up at the operator's word: the lines down at once.
int Sfa::stopped_power_up() {
  log_text(log_, "SFA:POWER-UP STOPPED");
  records_.trace.note('!', "STOPPED: the power-up was given up");
  power_down_after_failure();
  return kStopped;
}

// Handset off and port released after a failed power-up.
void Sfa::power_down_after_failure() {
  sfa_ms_ign(0);
  sfa_ms_supply(0);
  sfa_232_close();
  sfa_sw_ = 0;
  mode_stat_ = -1;
}

void Sfa::log_first_frame_bytes() {
  const unsigned char* f = rx_.buffer();
  log_format(log_, "# SFA DATA: %02X%02X%02X%02X", f[0], f[1], f[2], f[3]);
}

int Sfa::sfa_open(int debug_flg, int comno, int power_type, int mode) {
  (void)debug_flg;
  (void)power_type;  // always "power the handset up"
  log_text(log_, "<< SFA:OPEN >>");
  initial_groval();
  // COM1 to COM4 only, unless the port was named by its device path: then
  // the COM number (from PORT) does not choose anything.
  if ((comno < 1 || comno > 4) && !port_.names_its_device()) {
    log_format(log_, "SFA:COM%d NOT AVAILABLE : USE COM1 TO COM4", comno);
    port_.set_failure({"NO COM" + std::to_string(comno) + ": SET PORT TO 1 TO 4",
                       "COM" + std::to_string(comno) + " is not available: set PORT to 1 to 4, "
                       "or name the port with --device PATH"});
    sfa_sw_ = 0;
    return kFail;
  }
  if (mode != 7 && mode != 8 && mode != 9) {
    log_format(log_, "SFA:LINK MODE %d UNKNOWN : USE 7, 8 OR 9", mode);
    sfa_sw_ = 0;
    return kFail;
  }
  if (sfa_232_open(comno, mode) != kDone) {
    sfa_sw_ = 0;
    return kFail;
  }
  sfa_sw_ = 1;
  rx_waits_.restart();

  // Power up: supply, settle, power key; the handset then sends its start-up
  // frame within ten seconds. The operator may give the power-up up at any
  // wait: the lines go down at once.
  sfa_recv_buf_clr();
  sfa_ms_supply(1);
  if (rx_waits_.pause_or_stop(500)) return stopped_power_up();
  sfa_ms_ign(1);
  sfa_recv_buf_clr();

  const unsigned char* first = rx_.buffer();
  if (sfa_recv(10) == 0) {
    if (rx_waits_.stopped()) return stopped_power_up();
    power_down_after_failure();
    clock_.delay(2000);
    log_first_frame_bytes();
    return kNoResponse;
  }
  if (FrameReceiver::is_status(first) && first[4] == 8 && first[5] != 3) {
    const int status = first[5];
    power_down_after_failure();
    return kPowerStatus + status;
  }
  if (sfa_power() == 3 && rx_waits_.pause_or_stop(2000)) return stopped_power_up();

  log_first_frame_bytes();
  mode_stat_ = mode;
  if (!FrameReceiver::is_startup(first)) {
    // Port and power stay as they are; the caller closes the link.
    log_text(log_, "SFA:INITIALISE TESTSET FAST 7Q FAIL");
    return kNoInitialAck;
  }

  int result = kDone;
  if (mode == 7 || mode == 9) {
    const uint8_t test_mode_ack[] = {0x5C};
    commands_.load(test_mode_ack);
    result = sfa_send("TEST_MODE_ACK", 1);
    if (result != kDone) return result;
    sfa_recv_buf_clr();
    mode_stat_ = 0;
  }
  if (mode == 8 || mode == 9) {
    result = sfa_norm_ack(mode);
    if (result == kStopped) return stopped_power_up();
    if (result != kDone) {
      power_down_after_failure();
      log_text(log_, "SFA:TESTSET MODE FAIL ");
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
    if (rx_waits_.pause_or_stop(250)) return kStopped;
    r = sfa_send("DMY_SIM_ENA", 0);
    if (r != kDone) return r;
    r = sfa_send("TERM_TEST", 1);
    if (r != kDone) return r;
  }
  r = sfa_send("NORM_MODE_ACK_7Q", 1);
  if (r != kDone) return r;
  sfa_recv_buf_clr();
  mode_stat_ = mode;
  return kDone;
}

bool Sfa::sfa_close_lines() {
  // The switch is 0 with a port still held only when an open was interrupted
  // before the handset was powered; release the port then too.
  if (sfa_sw_ == 0 && !port_.is_open()) return false;  // a power-up that failed and closed the link itself
  initial_groval();
  mode_stat_ = -1;
  sfa_ms_ign(0);
  sfa_ms_supply(0);
  sfa_232_close();
  sfa_sw_ = 0;
  log_text(log_, "SFA:CLOSE");
  return true;
}

void Sfa::sfa_close() {
  if (sfa_close_lines()) clock_.delay(kCloseSettleMs);
}

int Sfa::sfa_open_as_test_mode(int comno) {
  if (sfa_232_open(comno, 7) != kDone) return kFail;
  set_link_state(1, 0);
  return kDone;
}

}  // namespace kr7q

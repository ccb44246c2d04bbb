#pragma once
// The handset link, a front over its three parts: the frame receiver (frames
// out of the bytes received, and the waits for them: Reception), the port
// and power-line driver, and the dictionary front end (command names to
// frames). The front runs the sequences that use all three: sending a
// command and awaiting its answer, and opening and closing the link (which
// powers the handset into test, normal or soft-SIM mode). It holds the link
// switch and the link mode; the parts hold everything else.
//
// Every operation is synchronous and single-threaded. Waits go through
// Clock::wait_until, so they block on the port instead of spinning.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "link/command_frame.h"
#include "link/frame_receiver.h"
#include "link/link_result.h"
#include "link/port_driver.h"
#include "link/reception.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "record/records.h"

namespace kr7q {

struct GSM_HH_CODE;

class Sfa : public LinkCodes {
 public:
  // records: where the frame trace (and the session's records) go; none: neither.
  Sfa(Clock& clock, LogFile& log, SerialDevices& devices, Records* records = nullptr);
  // Drops DTR and RTS (closes the port) if the link was never closed.
  ~Sfa();

  // Serial line and supply lines.
  // Opens COM comno (1-based) with the link's line settings (the same for
  // every mode), DTR and RTS low, then 250 ms. Returns kDone or kFail.
  int sfa_232_open(int comno, int mode);
  // Closes the port if one is open; logs the close in any case.
  void sfa_232_close();
  // Queues one byte for the wire. Returns kDone (send errors are not seen).
  int sfa_232_send(unsigned char dat);
  // Takes the next received byte and logs it. Returns it (0 to 255), or -1
  // when no port is open or no byte was there.
  int sfa_232_recv();
  // IGNITION (RTS) on for mode 1, off otherwise; logged first, no pause.
  void sfa_ms_ign(int mode);
  // MAIN SUPPLY (DTR) on for mode 1, off otherwise, then 500 ms and a log
  // line; only records the value while the link switch is 0.
  void sfa_ms_supply(int mode);

  // Dictionary lookup. Returns the index in gsm_hh of the first entry of that
  // name (any case), or -1 after logging "SFA:COMMAND UNKNOWN : name".
  int command_cmp(const char* command_name);

  // Sending. mode 1: send and return without waiting; any other value: wait
  // when the dictionary entry awaits an answer (it is then last_frame()).
  // Returns kDone, kNak or kTimeOut; after "TERM_TEST" also kNoInitialAck or
  // kPowerStatus + n when the handset did not start again.
  int sfa_send(const char* command_name, int mode);
  // The entry's prefix with its count byte set for n data bytes (count =
  // the prefix's bytes after the count byte + n), then data[0..n-1]: for
  // commands whose data the caller has coded itself (a trim value in the
  // handset's form). A frame that would not fit (count above 255) is refused
  // unsent. Returns the codes of sfa_send.
  int sfa_send_data(const char* command_name, const unsigned char* data, int n, int mode);
  // Logs "SFA:name NOT SENT : log_why" and records the command as refused
  // (record_why): a caller's own reason for not sending it. code: what the
  // caller returns for it (a failed query's result, say).
  void refuse(const char* command_name, const char* log_why, const char* record_why, int code = kNak);
  // The entry's prefix, then bytes 0 to length of the send buffer (-1: none), with
  // no frame building. Returns the codes of sfa_send.
  int sfa_n_send(const char* command_name, int mode, int length);
  // Press and release of one key ("1", "SEND", "ASTER" ...). Returns kDone
  // when both were sent, else kFail.
  int sfa_send_key(const char* chr);

  // Receiving. Timeouts are in whole seconds of the clock.
  // Bytes waiting in the receive buffer; 0 when no port is open.
  int sfa_recv_size();
  // Receives one frame of channel 0x80 (then last_frame()) and files it
  // (sfa_rdat_chk). Frames of other channels are dropped and do not extend
  // the deadline. Returns 1 when one came before the deadline, 0 when none
  // did or the link is closed.
  int sfa_recv(int timeout);
  // The same for the idle loops: returns 0 at once, between frames, as soon
  // as key_waiting says a key is there (so the loop can act on it) or the
  // clock reaches give_up_ms (so the loop's pass ends in time); a frame begun
  // when the key came gets kKeyFrameMs to end, else it is cut off (0).
  int sfa_recv_idle(int timeout, int64_t give_up_ms = kNever);
  // Waits up to timeout + 2 s for the answer to a command. Returns kDone (ACK
  // or answer), kNak (NAK, its text logged, or a frame cut off) or kTimeOut.
  int sfa_ack_chk(int8_t timeout);
  // Waits up to timeout s for the start-up frame 00 80 01 5A. Returns 1 when
  // it came, else 0.
  int sfa_initial_ack_chk(int timeout);
  // Drops (and logs) every byte waiting; nothing while the link is closed.
  void sfa_recv_buf_clr();
  // Reads the frames waiting (status reports update sub_stat, sfa_power),
  // giving way to a waiting key and for kIdleDrainMs at most. Returns
  // mode_stat, or 0 while the link is closed; *stat becomes sub_stat in modes
  // 8 and 9, else -1.
  int sfa_status(int* stat);
  // How long one idle pass may spend on the frames waiting, in ms.
  static constexpr int kIdleDrainMs = 1000;
  // How long an idle reception still waits for the rest of a frame begun
  // once a key is waiting, in ms.
  static constexpr int kKeyFrameMs = Reception::kKeyFrameMs;
  // Files the last frame: a status report updates status_report, sub_stat
  // and sfa_power; any other frame changes nothing.
  void sfa_rdat_chk() { rx_.file_status(); }

  // Opening and closing.
  // Opens the port, powers the handset up and answers its start-up frame for
  // mode 7 (test), 8 (normal) or 9 (soft SIM). Returns kDone; kFail; kNoResponse
  // or kPowerStatus + n (handset off again); kNoInitialAck (the link left open
  // and powered: the caller closes it); in modes 8 and 9 the failing command's
  // code (handset off again).
  int sfa_open(int debug_flg, int comno, int power_type, int mode);
  // Powers the handset down and closes the port, then kCloseSettleMs;
  // nothing when already closed.
  void sfa_close();
  // The same without the pause after it: true when something was closed.
  bool sfa_close_lines();
  // The pause after a close, in ms, before the handset is powered again.
  static constexpr int kCloseSettleMs = 500;
  // Opens COM comno as a power-up in test mode leaves the link (switch on,
  // test mode), without powering a handset: for a peer that answers as one.
  // Returns kDone or kFail.
  int sfa_open_as_test_mode(int comno);
  // Whether the open port's device went away under it.
  bool port_gone() const;
  // Clears the send and receive buffers and the status report; sfa_power
  // and sub_stat -1.
  void initial_groval();
  // The normal-mode answer to the start-up frame for mode 8 or 9. Returns
  // kDone, or the code of the command that failed.
  int sfa_norm_ack(int mode);

  // Why the port last failed: refused at open (or a COM number outside 1 to
  // 4), or gone while open. words: at most 38 characters for the message pane
  // ("NO ACCESS: ADD USER TO dialout", "ADAPTER GONE"); line: the full reason
  // as the log has it. Both empty while nothing has failed.
  using PortFailure = PortDriver::Failure;
  const PortFailure& port_failure() const { return port_.failure(); }
  // The NAK text the log shows for code ("NAK 01:DATA OUT OF RANGE"), or
  // nullptr for a code without one (0x0E and above).
  static const char* nak_text(int code) { return FrameReceiver::nak_text(code); }

  // The clock the link's waits and pauses count on.
  Clock& clock() { return clock_; }

  // True once, on the first call after the open port's device went away
  // (port_failure then says so); false while it works or when no port is open.
  bool port_lost();
  // Whether the device of COM comno (or the --device port) is there now,
  // without opening it.
  bool device_present(int comno) const { return port_.device_present(comno); }
  // The port and power-line driver under the link (tests and benchmarks
  // hand it a line of their own, or look at the lines' last values).
  PortDriver& port() { return port_; }
  const PortDriver& port() const { return port_; }

  // The records the link writes into: the frame trace (the link's parts
  // write it) and the session record (the handset session writes it).
  Records& records() { return records_; }

  // The send buffer: data bytes of the next command, from byte 0, kept
  // between commands. load_send_data copies data from byte 0 (at most 260
  // bytes); the bytes after it keep what they held.
  void load_send_data(std::span<const uint8_t> data) { commands_.load(data); }
  std::span<const uint8_t> send_buffer() const { return commands_.send_buffer(); }
  // The last frame received, as its count byte gives it (answer data from
  // byte 4); and the whole receive buffer (260 bytes), past a short frame
  // what earlier, longer ones left there.
  std::span<const uint8_t> last_frame() const { return rx_.last_frame(); }
  const unsigned char* receive_buffer() const { return rx_.buffer(); }
  // What the handset's last status report said: its first 9 bytes; its
  // sub-code (sub_stat, -1: none since the reset); the power-on status of
  // the last one with sub-code 8 (sfa_power, -1: none).
  std::span<const uint8_t, FrameReceiver::kStatusBytes> status_report() const { return rx_.status_report(); }
  int sub_stat() const { return rx_.sub_status(); }
  int sfa_power() const { return rx_.power_status(); }
  // Link mode: -1 while closed; during sfa_open the requested mode (7, 8 or 9)
  // from the start-up check until the handset is answered (a failed check,
  // kNoInitialAck, leaves it there); once open 0 in test mode (7), 8 in normal
  // mode, 9 in soft-SIM mode (which passes through 0 on its way).
  int mode_stat() const { return mode_stat_; }
  // Link switch: 1 from the port's open in sfa_open until the link is closed.
  int sfa_sw() const { return sfa_sw_; }
  // Sets the switch and the mode as an open leaves them, switching no line:
  // for a port opened by other means (port().adopt: a test's, a bench's or a
  // fuzzer's line) or to put the link in a state a power-up passes through.
  void set_link_state(int sfa_sw, int mode_stat) {
    sfa_sw_ = sfa_sw;
    mode_stat_ = mode_stat;
  }

  // Set by the station: true while a key waits to be read. Idle receptions
  // give way to it; unset, they never do.
  void set_key_waiting(std::function<bool()> key_waiting) { rx_waits_.key_waiting = std::move(key_waiting); }
  // Set by the handset session: true when the operator wants the wait given
  // up (F9 waiting). The waits for an answer and the power-up's waits look at
  // it at least every kStopCheckMs and end with kStopped; unset, never.
  void set_stop_waiting(std::function<bool()> stop_waiting) { rx_waits_.stop_waiting = std::move(stop_waiting); }
  static constexpr int kStopCheckMs = Reception::kStopCheckMs;
  // Every frame has this long for its answer before stop_waiting may give
  // its wait up (a value entered just before F9 still goes in).
  static constexpr int kStopGraceMs = Reception::kStopGraceMs;
  // When a command's wait was given up (kStopped) and its answer may still
  // come: until when (milliseconds of the clock) the next frame waits for it.
  // 0 when no such answer is awaited.
  int64_t late_reply_deadline_ms() const { return rx_waits_.late_reply_deadline_ms(); }
  // Waits for that late answer (until late_reply_deadline_ms) and drops it,
  // as the next frame would before it goes out. True when the wait is over
  // (nothing awaited any more); false when stop_waiting gave it up first (the
  // answer is then still awaited, and the next frame is refused while the
  // stop is asked for).
  bool await_late_reply() { return rx_waits_.drop_late_reply(); }
  // Told every command the senders sent or refused (the session records it).
  void set_on_command(std::function<void(const CommandReport&)> on_command) { on_command_ = std::move(on_command); }

 private:
  // A frame built for command_name goes out: the stop's say first, then the
  // wire, the trace and the log (log_sent), then what the entry awaits.
  template <typename LogSent>
  int transmit(const char* command_name, const GSM_HH_CODE& entry, int mode, const CommandFrame& f,
               LogSent log_sent);
  int after_send(const char* command_name, const GSM_HH_CODE& entry, int mode, const unsigned char* frame,
                 int len);
  // Reports a command not sent; code: what the sender returns for it.
  void record_refused(const char* command_name, const char* why, int code = kNak);
  void power_down_after_failure();
  int stopped_power_up();
  void log_first_frame_bytes();
  // The dictionary entry of command_name while the link is open; null when
  // it is closed, or when the name is unknown (that refusal reported).
  const GSM_HH_CODE* sendable_entry(const char* command_name);
  void report(const CommandReport& r);

  Clock& clock_;
  LogFile& log_;
  Records off_records_;  // stands in when the station records nothing
  Records& records_;
  int mode_stat_ = -1;
  int sfa_sw_ = 0;
  FrameReceiver rx_;     // frames assembled from the bytes received; the status reports
  PortDriver port_;      // the port and its power lines (supply and ignition values kept there)
  Reception rx_waits_;   // receiving over the port: frames within their time-outs, the stop
  CommandFront commands_;  // names to frames; the send buffer
  std::function<void(const CommandReport&)> on_command_;
};

}  // namespace kr7q

#pragma once
// The handset link: the serial port and the two power lines, frames out,
// replies in with their time-outs, and opening and closing the link (which
// powers the handset into test, normal or soft-SIM mode).
//
// Every operation is synchronous and single-threaded. Waits go through
// Clock::wait_until, so they block on the port instead of spinning.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "record/records.h"

namespace kr7q {

struct GSM_HH_CODE;

// What became of one command, as the link saw it.
enum class CommandOutcome {
  kRefused,    // not sent: link closed, unknown name, product type not read ...
  kSent,       // sent; nothing awaited
  kAck,        // acknowledged (00 80 01 10)
  kAnswer,     // answered with data (message id 1A)
  kNak,        // refused by the handset with a code
  kTimeOut,    // no acknowledgement in time
  kCutOff,     // an answer began but did not complete in time
  kNoStartUp,  // after TERM_TEST: no start-up frame came
  kStopped,    // the wait for the answer was abandoned (stop_waiting)
};

// One command as it went: told to on_command the moment it is over. The
// pointers are valid only during that call.
struct CommandReport {
  const char* name = "";           // the command name as the caller gave it
  const uint8_t* frame = nullptr;  // the frame sent (none when refused)
  size_t frame_len = 0;
  CommandOutcome outcome = CommandOutcome::kRefused;
  int code = 0;                    // the sender's result code (Sfa::kDone ...)
  int nak_code = -1;               // kNak: the handset's code
  const char* detail = nullptr;    // kRefused: why, in words
  const uint8_t* reply = nullptr;  // kAck, kAnswer, kNak: the whole frame that answered
  size_t reply_len = 0;
};

class Sfa {
 public:
  // Result codes of the senders (sfa_send, sfa_n_send, sfa_send_key) and of
  // sfa_open, as the screens show them (ack_nack_disp, a grid item's status).
  static constexpr int kDone = 1;            // acknowledged or answered, or nothing awaited; sfa_open: powered in the mode
  static constexpr int kNak = 0;             // not sent (link closed, no mode, unknown name), refused with a NAK, or an answer cut off
  static constexpr int kTimeOut = 2;         // no acknowledgement within the entry's wait + 2 s
  static constexpr int kFail = -1;           // the port not opened (bad COM number, open failed); sfa_send_key: press or release not sent
  static constexpr int kNoInitialAck = 400;  // no start-up frame: the first frame was another, or none came after TERM_TEST
  static constexpr int kNoResponse = 500;    // sfa_open: no frame within 10 s of switching the handset on
  static constexpr int kPowerStatus = 3000;  // plus n: the handset reported power-on status n instead of starting
  static constexpr int kStopped = -2;        // a wait abandoned because stop_waiting said so (the operator's F9)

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
  // when the dictionary entry awaits an answer (it is then in sfa_r_param).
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
  // The entry's prefix, then bytes 0 to length of sfa_s_param (-1: none), with
  // no frame building. Returns the codes of sfa_send.
  int sfa_n_send(const char* command_name, int mode, int length);
  // Press and release of one key ("1", "SEND", "ASTER" ...). Returns kDone
  // when both were sent, else kFail.
  int sfa_send_key(const char* chr);

  // After a GET_PRD_TYP answer: true when the handset's product type sorts
  // after "KR7Q" (it keeps power-level trim values in two bytes).
  bool product_type_is_wide() const;

  // Receiving. Timeouts are in whole seconds of the clock.
  // Bytes waiting in the receive buffer; 0 when no port is open.
  int sfa_recv_size();
  // Receives one frame of channel 0x80 into sfa_r_param and files it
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
  static constexpr int kKeyFrameMs = 250;
  // Files the frame in sfa_r_param: a status report updates sfa_stat,
  // sub_stat and sfa_power; any other frame changes nothing.
  void sfa_rdat_chk();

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
  // Clears sfa_s_param, sfa_r_param and sfa_stat; sfa_power and sub_stat -1.
  void initial_groval();
  // The normal-mode answer to the start-up frame for mode 8 or 9. Returns
  // kDone, or the code of the command that failed.
  int sfa_norm_ack(int mode);

  // Why the port last failed: refused at open (or a COM number outside 1 to
  // 4), or gone while open. words: at most 38 characters for the message pane
  // ("NO ACCESS: ADD USER TO dialout", "ADAPTER GONE"); line: the full reason
  // as the log has it. Both empty while nothing has failed.
  struct PortFailure {
    std::string words;
    std::string line;
  };
  const PortFailure& port_failure() const { return port_failure_; }
  // The NAK text the log shows for code ("NAK 01:DATA OUT OF RANGE"), or
  // nullptr for a code without one (0x0E and above).
  static const char* nak_text(int code);

  // The clock the link's waits and pauses count on.
  Clock& clock() { return clock_; }

  // True once, on the first call after the open port's device went away
  // (port_failure then says so); false while it works or when no port is open.
  bool port_lost();
  // Whether the device of COM comno (or the --device port) is there now,
  // without opening it.
  bool device_present(int comno) const { return devices_.device_present(comno); }

  // Module state.
 private:
  Records off_records_;  // stands in when the station records nothing
 public:
  Records& records;      // the frame trace the link writes; the session records the handset session writes
  unsigned char sfa_s_param[260]{};  // data bytes of the next command, from byte 0; kept between commands
  unsigned char sfa_r_param[260]{};  // the last frame received, whole; answer data from byte 4
  unsigned char sfa_stat[260]{};     // the first 9 bytes of the last status report
  int sub_stat = -1;                 // sub-code of the last status report; -1: none since the reset
  int sfa_power = -1;                // power-on status of the last status report with sub-code 8; -1: none
  int data_frame = 0;                // state of the frame receiver: 0 hunting, 1 channel, 2 count, 3 data, 4 complete
  // Link mode: -1 while closed; during sfa_open the requested mode (7, 8 or 9)
  // from the start-up check until the handset is answered (a failed check,
  // kNoInitialAck, leaves it there); once open 0 in test mode (7), 8 in normal
  // mode, 9 in soft-SIM mode (which passes through 0 on its way).
  int mode_stat = -1;
  int sfa_sw = 0;                    // link switch: 1 from the port's open in sfa_open until the link is closed
  int supply_stat = 0;               // last value given to sfa_ms_supply (1 on, 0 off)
  int ignition_stat = 0;             // last value given to sfa_ms_ign (1 on, 0 off)
  std::unique_ptr<SerialPort> sfa_port;  // the open port; empty while closed
  char logbuf[256]{};                // formatting buffer of the link's log lines
  // Set by the station: true while a key waits to be read. Idle receptions
  // give way to it; unset, they never do.
  std::function<bool()> key_waiting;
  // Set by the handset session: true when the operator wants the wait given
  // up (F9 waiting). The waits for an answer and the power-up's waits look at
  // it at least every kStopCheckMs and end with kStopped; unset, never.
  std::function<bool()> stop_waiting;
  static constexpr int kStopCheckMs = 500;
  // Every frame has this long for its answer before stop_waiting may give
  // its wait up (a value entered just before F9 still goes in).
  static constexpr int kStopGraceMs = 250;
  // When a command's wait was given up (kStopped) and its answer may still
  // come: until when (milliseconds of the clock) the next frame waits for it.
  // 0 when no such answer is awaited.
  int64_t late_reply_deadline_ms() const { return late_reply_ ? late_deadline_ms_ : 0; }
  // Waits for that late answer (until late_reply_deadline_ms) and drops it,
  // as the next frame would before it goes out. True when the wait is over
  // (nothing awaited any more); false when stop_waiting gave it up first (the
  // answer is then still awaited, and the next frame is refused while the
  // stop is asked for).
  bool await_late_reply() { return drop_late_reply(); }
  // Told every command the senders sent or refused (the session records it).
  std::function<void(const CommandReport&)> on_command;

 private:
  // Writes one formatted line (through logbuf) or a fixed text to the log.
  void logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void log_line(const char* text);
  void send_frame(const char* command_name, const unsigned char* frame, int len);
  // The log's lines of a frame sent (a byte a line, then the command name),
  // written together before the reply is awaited; nothing when the log is off.
  void log_sent(const char* command_name, const unsigned char* frame, int len);
  int after_send(const char* command_name, const GSM_HH_CODE& entry, int mode, const unsigned char* frame,
                 int len);
  // Reports a command not sent; code: what the sender returns for it.
  void record_refused(const char* command_name, const char* why, int code = kNak);
  void trace_skipped();
  void trace_line_switch(const char* line, int mode, bool switched);
  void power_down_after_failure();
  int stopped_power_up();
  void log_first_frame_bytes();
  int recv_frame(int timeout, bool give_way, int64_t give_up_ms);
  bool key_is_waiting() const;

  // Waits until deadline_ms as Clock::wait_until does, in steps of at most
  // kStopCheckMs while stop_waiting is set. Returns true (and notes it) when
  // stop_waiting asks for the wait to end.
  bool wait_or_stop(int64_t deadline_ms);
  // A pause of ms that stop_waiting may cut short; true when it did.
  bool pause_or_stop(int ms);
  bool stop_asked();
  // Before a frame goes out: false (nothing sent, the command reported as
  // stopped) when a wait was given up for the stop stop_waiting still asks
  // for, or when it ends the wait for a late answer; otherwise (the late
  // answer of a command given up before dropped) true.
  bool clear_to_send(const char* command_name);
  // The dictionary entry of command_name while the link is open; null when
  // it is closed, or when the name is unknown (that refusal reported).
  const GSM_HH_CODE* sendable_entry(const char* command_name);
  // Before a frame goes out after a wait was given up: awaits and drops the
  // abandoned command's answer. False when stop_waiting ended that wait first
  // (the answer is then still awaited before the next frame).
  bool drop_late_reply();
  void report(const CommandReport& r);

  // What the last acknowledgement wait saw, for the session record.
  CommandOutcome ack_outcome_ = CommandOutcome::kTimeOut;
  bool stopped_ = false;             // the current wait was given up (stop_waiting)
  bool gave_up_for_stop_ = false;    // a wait was given up for the stop still asked for
  int64_t stop_grace_until_ms_ = 0;  // until then the stop may not give up the wait (kStopGraceMs)
  bool late_reply_ = false;          // a command's wait was given up: its answer may still come
  int64_t late_deadline_ms_ = 0;     // until when that answer may come
  int nak_code_ = -1;                // the code of the last NAK
  unsigned char skipped_[64]{};      // bytes skipped while hunting, for the trace
  int skipped_n_ = 0;                // how many (those beyond 64 are counted only)
  Clock& clock_;
  LogFile& log_;
  SerialDevices& devices_;
  PortFailure port_failure_;  // see port_failure()
  std::string port_note_;     // the port's latest note (the reason of a failure)
  bool lost_told_ = false;    // port_lost has reported the open port's loss
};

}  // namespace kr7q

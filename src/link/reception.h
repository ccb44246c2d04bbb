#pragma once
// The link's receiving side over the port: frames taken from the port's
// bytes by the frame receiver, within their time-outs, and the waits for a
// command's acknowledgement and for the start-up frame. Any of these waits
// may be given up at the operator's word (stop_waiting); the answer to a
// command given up is then awaited and dropped before the next command, so
// it is never taken for that one's. The idle loops' receptions give way to
// a waiting key instead.
//
// Every wait goes through Clock::wait_until: it blocks on the port instead
// of spinning. Timeouts are in whole seconds of the clock.
#include <cstdint>
#include <functional>

#include "link/frame_receiver.h"
#include "link/link_result.h"
#include "link/port_driver.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "record/frame_trace.h"

namespace kr7q {

class Reception {
 public:
  // link_on: the link switch, read before every reception (nothing is
  // received while it is 0).
  Reception(Clock& clock, LogFile& log, FrameTrace& trace, PortDriver& port, FrameReceiver& rx, const int& link_on)
      : clock_(clock), log_(log), trace_(trace), port_(port), rx_(rx), link_on_(link_on) {}

  // Bytes waiting in the port; 0 when no port is open.
  int bytes_waiting() {
    const int n = port_.bytes_waiting();
    return n > 0 ? n : 0;
  }
  // Takes the next byte and logs it. Returns it (0 to 255), or -1 when no
  // port is open or no byte was there (nothing logged then).
  int read_byte();

  // Receives one frame of channel 0x80 and files it (status reports). Frames
  // of other channels are dropped and do not extend the deadline. give_way:
  // an idle loop's reception, which ends at once, between frames, when a key
  // waits or the clock reaches give_up_ms, and gives a frame begun when the
  // key came kKeyFrameMs to end; otherwise the operator's stop may end it.
  // Returns 1 when a frame came before the deadline, 0 when none did (or one
  // was cut off) or the link is off.
  int receive(int timeout, bool give_way, int64_t give_up_ms);
  // Waits up to timeout + 2 s for the answer to a command. Returns kDone (ACK
  // or answer), kNak (NAK, its text logged, or a frame cut off), kTimeOut, or
  // kStopped (given up: the answer is then awaited before the next command).
  // outcome() and nak_code() say what it saw.
  int await_ack(int8_t timeout);
  // Waits up to timeout s for the start-up frame 00 80 01 5A. Returns 1 when
  // it came, else 0 (stopped() tells a stop apart).
  int await_startup(int timeout);
  // Drops (and traces) every byte waiting; nothing while the link is off.
  void drain();
  // Reads the frames waiting, giving way to a waiting key, until stop_ms.
  void drain_frames(int64_t stop_ms);

  // The operator's stop. Waits until deadline_ms as Clock::wait_until does,
  // in steps of at most kStopCheckMs while stop_waiting is set; true (and
  // noted) when stop_waiting asks for the wait to end.
  bool wait_or_stop(int64_t deadline_ms);
  // A pause of ms that stop_waiting may cut short; true when it did.
  bool pause_or_stop(int ms);
  // A frame went out: it gets kStopGraceMs for its answer before the stop
  // may give its wait up.
  void frame_sent() { stop_grace_until_ms_ = clock_.now_ms() + kStopGraceMs; }
  // Before a frame goes out: false (nothing may be sent; logged and traced)
  // when a wait was given up for the stop stop_waiting still asks for, or
  // when it ends the wait for a late answer; otherwise (the late answer of a
  // command given up before dropped) true.
  bool clear_to_send(const char* command_name);
  // Awaits the answer of a command given up and drops it. True when the wait
  // is over (nothing awaited any more); false when stop_waiting ended it
  // first (the answer is then still awaited before the next frame).
  bool drop_late_reply();
  // Until when (milliseconds of the clock) a late answer is awaited; 0 when
  // none is.
  int64_t late_reply_deadline_ms() const { return late_reply_ ? late_deadline_ms_ : 0; }
  // A new power-up: no wait given up, no late answer awaited.
  void restart() {
    stopped_ = false;
    late_reply_ = false;
  }
  // The current wait was given up (stop_waiting).
  bool stopped() const { return stopped_; }
  // What the last acknowledgement wait saw, and the last NAK's code.
  CommandOutcome outcome() const { return ack_outcome_; }
  int nak_code() const { return nak_code_; }

  // Set by the station: true while a key waits to be read. Idle receptions
  // give way to it; unset, they never do.
  std::function<bool()> key_waiting;
  // Set by the handset session: true when the operator wants the wait given
  // up (F9 waiting). Unset, no wait is ever given up.
  std::function<bool()> stop_waiting;
  static constexpr int kStopCheckMs = 500;
  // Every frame has this long for its answer before stop_waiting may give
  // its wait up (a value entered just before F9 still goes in).
  static constexpr int kStopGraceMs = 250;
  // How long an idle reception still waits for the rest of a frame begun
  // once a key is waiting, in ms.
  static constexpr int kKeyFrameMs = 250;

 private:
  bool stop_asked();
  bool key_is_waiting() const { return key_waiting && key_waiting(); }
  void trace_skipped();

  Clock& clock_;
  LogFile& log_;
  FrameTrace& trace_;
  PortDriver& port_;
  FrameReceiver& rx_;
  const int& link_on_;
  CommandOutcome ack_outcome_ = CommandOutcome::kTimeOut;
  bool stopped_ = false;             // the current wait was given up (stop_waiting)
  bool gave_up_for_stop_ = false;    // a wait was given up for the stop still asked for
  int64_t stop_grace_until_ms_ = 0;  // until then the stop may not give up the wait (kStopGraceMs)
  bool late_reply_ = false;          // a command's wait was given up: its answer may still come
  int64_t late_deadline_ms_ = 0;     // until when that answer may come
  int nak_code_ = -1;                // the code of the last NAK
};

}  // namespace kr7q

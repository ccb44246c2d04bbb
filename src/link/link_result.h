#pragma once
// What the link's operations return and tell: the result codes the screens
// show, and what became of each command.
#include <cstddef>
#include <cstdint>

namespace kr7q {

// Result codes of the senders (sfa_send, sfa_n_send, sfa_send_key) and of
// sfa_open, as the screens show them (ack_nack_disp, a grid item's status).
struct LinkCodes {
  static constexpr int kDone = 1;            // acknowledged or answered, or nothing awaited; sfa_open: powered in the mode
  static constexpr int kNak = 0;             // not sent (link closed, no mode, unknown name), refused with a NAK, or an answer cut off
  static constexpr int kTimeOut = 2;         // no acknowledgement within the entry's wait + 2 s
  static constexpr int kFail = -1;           // the port not opened (bad COM number, open failed); sfa_send_key: press or release not sent
  static constexpr int kNoInitialAck = 400;  // no start-up frame: the first frame was another, or none came after TERM_TEST
  static constexpr int kNoResponse = 500;    // sfa_open: no frame within 10 s of switching the handset on
  static constexpr int kPowerStatus = 3000;  // plus n: the handset reported power-on status n instead of starting
  static constexpr int kStopped = -2;        // a wait abandoned because stop_waiting said so (the operator's F9)
};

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
  int code = 0;                    // the sender's result code (LinkCodes::kDone ...)
  int nak_code = -1;               // kNak: the handset's code
  const char* detail = nullptr;    // kRefused: why, in words
  const uint8_t* reply = nullptr;  // kAck, kAnswer, kNak: the whole frame that answered
  size_t reply_len = 0;
};

}  // namespace kr7q

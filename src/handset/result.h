#pragma once
// What an exchange with the handset, a power-up or a power-off came to: one
// result type for all of them, and the one place that says it in words for
// each audience (the result box, the message pane, a job's output and the
// log, the session record).
#include <string>
#include <utility>

namespace kr7q {

enum class Outcome {
  kAck,           // acknowledged (00 80 01 10), or powered up in the mode asked for
  kAnswer,        // answered with data (message id 1A)
  kSent,          // sent; no answer awaited
  kNak,          // refused by the handset; Result::code holds its NAK code
  kTimeOut,       // no acknowledgement within the command's wait + 2 s
  kCutOff,        // an answer began but did not complete in time
  kRefused,       // not sent (link closed, unknown name, product type not read ...); reason says why
  kNoInitialAck,  // the handset's start-up frame did not come (another frame did, or none after TERM_TEST)
  kNoResponse,    // no frame at all within 10 s of switching the handset on
  kPowerStatus,   // the handset reported power-on status n (Result::code) instead of starting
  kPortFailure,   // the serial port was not opened or went away; reason says why
  kStopped,       // the wait was given up at the operator's F9 (or Ctrl-F9)
};

struct Result {
  Outcome outcome = Outcome::kRefused;
  int code = -1;       // kNak: the NAK code (0 to 255); kPowerStatus: n; -1 otherwise
  std::string reason;  // kRefused, kPortFailure: why, in words (may be empty)

  Result() = default;
  // An outcome with its code and reason; those left out are -1 and empty
  // ({Outcome::kAck}, {Outcome::kNak, 1}).
  Result(Outcome o, int c = -1, std::string why = {}) : outcome(o), code(c), reason(std::move(why)) {}

  // Acknowledged, answered, or sent with nothing awaited.
  bool ok() const { return outcome == Outcome::kAck || outcome == Outcome::kAnswer || outcome == Outcome::kSent; }
  // The link's result code for this result (Sfa::kDone, kNak, kTimeOut,
  // kFail, kNoInitialAck, kNoResponse, kPowerStatus + n, kStopped): what the
  // grid's status fields and the log lines that print a code show.
  int link_code() const;
  // The result a link result code stands for when nothing more is known
  // (a NAK without its code, a port failure without its reason).
  static Result from_code(int link_code);
};

// How a result box shows a result: its colours.
enum class BoxTone { kPlain, kGood, kBad };

// A result in the words of each place that shows it.
struct ResultWords {
  std::string box;      // the result box: " ACK receive ", " NACK receive ", " Time Out. ", " ?????? ";
                        // empty for kStopped (no box: the F9 that stopped it acts instead)
  BoxTone tone = BoxTone::kPlain;   // also the colour of a grid item's status field
  std::string status;   // a grid item's status field, 4 characters: "ACK ", "NACK", "T.O ", "????"
  std::string pane;     // a failed power-up's pane line (" SFA RESPONSE FAIL ", " OFF/ON 03 IMEI No. error ")
  std::string line;     // a job's output and the log: "ACK", "NAK 01:DATA OUT OF RANGE", "TIME OUT"
  std::string record;   // the session record's word: "ack", "sent", "nak", "time-out", "refused", "stopped"
};

// The one function that says what a result means.
ResultWords words(const Result& r);

}  // namespace kr7q

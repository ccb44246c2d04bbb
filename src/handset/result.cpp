/*
 * Translates between the link's numeric result codes and outcomes, and from an outcome to the
 * texts shown, logged and recorded. A code enters through from_code, travels as a Result, and
 * leaves either as a number again or as one ResultWords built in a single switch. Nothing here
 * keeps state, so the same Result gives the same words on every call.
 */
#include "handset/result.h"

#include <cstdio>

#include "link/sfa.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// What the handset says it found wrong at power-on, by status 0 to 8.
constexpr const char* kPowerOnErrors[] = {
    " OFF/ON 00 unknown error ",          " OFF/ON 01 EPROM sumcheck error ",
    " OFF/ON 02 EEPROM sumcheck error ",  " OFF/ON 03 IMEI No. error ",
    " OFF/ON 04 EEPROM R/W error ",       " OFF/ON 05 TIM error ",
    " OFF/ON 06 ANA error ",              " OFF/ON 07 CIE off-chip RAM error ",
    " OFF/ON 08 Software error ",
};

// Falls back to the low byte in hex when the link has no text for the code: 0x2A without a text
// becomes "NAK 2A".
std::string nak_words(int code) {
  if (const char* text = Sfa::nak_text(code)) return text;
  char buf[16];
  std::snprintf(buf, sizeof buf, "NAK %02X", code & 0xFF);
  return buf;
}

std::string pane_words(const Result& r) {
  char msg[64];
  switch (r.outcome) {
    case Outcome::kNoInitialAck: return " SFA INITIAL ACK FAIL ";
    case Outcome::kNoResponse: return " SFA RESPONSE FAIL ";
    case Outcome::kPowerStatus:
      // The bounds match the table's nine entries. Status 9 falls through to the numbered text, "
      // OFF/ON 09 UNKOWN COMMAND".
      if (r.code >= 0 && r.code <= 8) return kPowerOnErrors[r.code];
      std::snprintf(msg, sizeof msg, " OFF/ON %02d UNKOWN COMMAND", r.code);
      return msg;
    // The port's own reason goes on the pane line below this one.
    case Outcome::kPortFailure: return " COM PORT OPEN FAIL ";
    case Outcome::kNak:
    case Outcome::kCutOff:
    case Outcome::kRefused: return " SFA MODE SET FAIL (NACK) ";
    case Outcome::kTimeOut: return " SFA MODE SET TIME OUT ";
    case Outcome::kStopped: return " POWER-UP STOPPED ";
    case Outcome::kAck:
    case Outcome::kAnswer:
    case Outcome::kSent: break;
  }
  // Successful outcomes have no pane line and end here.
  return "";
}

}  // namespace

// Several outcomes share a code, so the way back through from_code loses detail: kAnswer returns
// as kAck, and kCutOff or kRefused as kNak.
int Result::link_code() const {
  switch (outcome) {
    case Outcome::kAck:
    case Outcome::kAnswer:
    case Outcome::kSent: return Sfa::kDone;
    case Outcome::kNak:
    case Outcome::kCutOff:
    case Outcome::kRefused: return Sfa::kNak;
    case Outcome::kTimeOut: return Sfa::kTimeOut;
    case Outcome::kNoInitialAck: return Sfa::kNoInitialAck;
    case Outcome::kNoResponse: return Sfa::kNoResponse;
    case Outcome::kPowerStatus: return Sfa::kPowerStatus + code;
    case Outcome::kPortFailure: return Sfa::kFail;
    case Outcome::kStopped: return Sfa::kStopped;
  }
  return Sfa::kNak;
}

Result Result::from_code(int c) {
  if (c == Sfa::kDone) return {Outcome::kAck};
  if (c == Sfa::kNak) return {Outcome::kNak};
  if (c == Sfa::kTimeOut) return {Outcome::kTimeOut};
  if (c == Sfa::kFail) return {Outcome::kPortFailure};
  if (c == Sfa::kNoInitialAck) return {Outcome::kNoInitialAck};
  if (c == Sfa::kNoResponse) return {Outcome::kNoResponse};
  if (c == Sfa::kStopped) return {Outcome::kStopped};
  // Undoes the addition in link_code: kPowerStatus + 3 becomes status 3 again. The fixed codes are
  // compared first and so take precedence over this range.
  if (c >= Sfa::kPowerStatus && c <= Sfa::kPowerStatus + 255) return {Outcome::kPowerStatus, c - Sfa::kPowerStatus};
  // An unknown code is kept in the reason, so it still reaches the output line as "NOT SENT:
  // result code N".
  return {Outcome::kRefused, -1, "result code " + std::to_string(c)};
}

ResultWords words(const Result& r) {
  // The box, its tone, the line and the record's word for each outcome.
  const auto with = [&r](const char* box, BoxTone tone, std::string line, const char* record) {
    // The grid's status field says the same as the box, in four characters.
    const std::string b = box;
    const char* status = b == " ACK receive " ? "ACK " : b == " NACK receive " ? "NACK" : b == " Time Out. " ? "T.O " : "????";
    return ResultWords{box, tone, status, pane_words(r), std::move(line), record};
  };
  switch (r.outcome) {
    case Outcome::kAck:
    case Outcome::kAnswer: return with(" ACK receive ", BoxTone::kGood, "ACK", "ack");
    case Outcome::kSent: return with(" ACK receive ", BoxTone::kGood, "SENT", "sent");
    // A NAK that came through from_code has code -1 and gets the bare word.
    case Outcome::kNak: return with(" NACK receive ", BoxTone::kBad, r.code >= 0 ? nak_words(r.code) : "NAK", "nak");
    // Shares the box of a NAK, but the session record counts it as a time-out.
    case Outcome::kCutOff: return with(" NACK receive ", BoxTone::kBad, "NO COMPLETE ANSWER", "time-out");
    case Outcome::kRefused:
      return with(" NACK receive ", BoxTone::kBad, r.reason.empty() ? "NOT SENT" : "NOT SENT: " + r.reason, "refused");
    case Outcome::kTimeOut: return with(" Time Out. ", BoxTone::kBad, "TIME OUT", "time-out");
    case Outcome::kNoInitialAck:
    case Outcome::kNoResponse:
    case Outcome::kPowerStatus: return with(" ?????? ", BoxTone::kPlain, trimmed(pane_words(r)), "time-out");
    case Outcome::kPortFailure: {
      const std::string line = trimmed(pane_words(r));
      return with(" ?????? ", BoxTone::kPlain, r.reason.empty() ? line : line + ": " + r.reason, "refused");
    }
    // No box: the F9 that stopped the wait is acted on instead.
    case Outcome::kStopped: return with("", BoxTone::kPlain, "STOPPED", "stopped");
  }
  return with(" ?????? ", BoxTone::kPlain, "", "refused");
}

}  // namespace kr7q

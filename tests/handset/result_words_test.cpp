// The words of every result, in each place that shows one: the result box,
// the power-up pane, a job's line and the session record.
#include <gtest/gtest.h>

#include <string>

#include "handset/result.h"
#include "link/sfa.h"

namespace kr7q {
namespace {

TEST(ResultWords, EveryResultInEveryPlace) {
  struct Case {
    Result r;
    const char* box;
    BoxTone tone;
    const char* pane;
    const char* line;
    const char* record;
  };
  const Case cases[] = {
      {{Outcome::kAck}, " ACK receive ", BoxTone::kGood, "", "ACK", "ack"},
      {{Outcome::kAnswer}, " ACK receive ", BoxTone::kGood, "", "ACK", "ack"},
      {{Outcome::kSent}, " ACK receive ", BoxTone::kGood, "", "SENT", "sent"},
      {{Outcome::kNak, 1}, " NACK receive ", BoxTone::kBad, " SFA MODE SET FAIL (NACK) ", "NAK 01:DATA OUT OF RANGE",
       "nak"},
      {{Outcome::kNak, 0x0E}, " NACK receive ", BoxTone::kBad, " SFA MODE SET FAIL (NACK) ", "NAK 0E", "nak"},
      {{Outcome::kCutOff}, " NACK receive ", BoxTone::kBad, " SFA MODE SET FAIL (NACK) ", "NO COMPLETE ANSWER",
       "time-out"},
      {{Outcome::kRefused, -1, "product type not read"}, " NACK receive ", BoxTone::kBad,
       " SFA MODE SET FAIL (NACK) ", "NOT SENT: product type not read", "refused"},
      {{Outcome::kTimeOut}, " Time Out. ", BoxTone::kBad, " SFA MODE SET TIME OUT ", "TIME OUT", "time-out"},
      {{Outcome::kNoInitialAck}, " ?????? ", BoxTone::kPlain, " SFA INITIAL ACK FAIL ", "SFA INITIAL ACK FAIL",
       "time-out"},
      {{Outcome::kNoResponse}, " ?????? ", BoxTone::kPlain, " SFA RESPONSE FAIL ", "SFA RESPONSE FAIL", "time-out"},
      {{Outcome::kPowerStatus, 0}, " ?????? ", BoxTone::kPlain, " OFF/ON 00 unknown error ",
       "OFF/ON 00 unknown error", "time-out"},
      {{Outcome::kPowerStatus, 3}, " ?????? ", BoxTone::kPlain, " OFF/ON 03 IMEI No. error ",
       "OFF/ON 03 IMEI No. error", "time-out"},
      {{Outcome::kPowerStatus, 8}, " ?????? ", BoxTone::kPlain, " OFF/ON 08 Software error ",
       "OFF/ON 08 Software error", "time-out"},
      {{Outcome::kPowerStatus, 12}, " ?????? ", BoxTone::kPlain, " OFF/ON 12 UNKOWN COMMAND",
       "OFF/ON 12 UNKOWN COMMAND", "time-out"},
      {{Outcome::kPortFailure, -1, "NO ACCESS: ADD USER TO dialout"}, " ?????? ", BoxTone::kPlain,
       " COM PORT OPEN FAIL ", "COM PORT OPEN FAIL: NO ACCESS: ADD USER TO dialout", "refused"},
      // Given up with F9: no box (the F9 acts instead), the pane says so.
      {{Outcome::kStopped}, "", BoxTone::kPlain, " POWER-UP STOPPED ", "STOPPED", "stopped"},
  };
  for (const Case& c : cases) {
    const ResultWords w = words(c.r);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(w.box, c.box);
    EXPECT_EQ(w.tone, c.tone);
    EXPECT_EQ(w.pane, c.pane);
    EXPECT_EQ(w.line, c.line);
    EXPECT_EQ(w.record, c.record);
  }
}

// A grid item's status field: the box's word in four characters.
TEST(ResultWords, TheGridStatusFieldSaysWhatTheBoxSays) {
  const struct {
    Result r;
    const char* status;
  } cases[] = {
      {{Outcome::kAnswer}, "ACK "},      {{Outcome::kSent}, "ACK "},
      {{Outcome::kNak, 1}, "NACK"},      {{Outcome::kRefused}, "NACK"},
      {{Outcome::kTimeOut}, "T.O "},     {{Outcome::kPowerStatus, 2}, "????"},
      {{Outcome::kStopped}, "????"},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.r).status, c.status) << words(c.r).line;
}

// The link's result codes and the results stand for each other both ways, so
// the grid's status fields and the log lines that print a code keep them.
TEST(ResultWords, LinkCodesRoundTrip) {
  const struct {
    int code;
    Outcome outcome;
  } cases[] = {
      {Sfa::kDone, Outcome::kAck},           {Sfa::kNak, Outcome::kNak},
      {Sfa::kTimeOut, Outcome::kTimeOut},    {Sfa::kFail, Outcome::kPortFailure},
      {Sfa::kNoInitialAck, Outcome::kNoInitialAck}, {Sfa::kNoResponse, Outcome::kNoResponse},
      {Sfa::kPowerStatus + 7, Outcome::kPowerStatus}, {Sfa::kStopped, Outcome::kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Result r = Result::from_code(c.code);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.link_code(), c.code);
  }
  EXPECT_EQ(Result::from_code(Sfa::kPowerStatus + 7).code, 7);
  // A code no sender gives is a refusal that names it.
  EXPECT_EQ(Result::from_code(123).outcome, Outcome::kRefused);
  EXPECT_EQ(Result::from_code(123).reason, "result code 123");
}

}  // namespace
}  // namespace kr7q

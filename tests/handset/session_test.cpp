// The handset session on the simulated handset and the test clock: power-on
// results, the F10 power-up's steps, exchanges as values, the trim form kept
// per power-up, and waits given up by the stop predicate.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handset/session.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "record/records.h"
#include "sim/sim_handset.h"
#include "support/call_at.h"
#include "support/frames.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::command_frame;

// A session on its own simulated handset; rebuilt by each test with the
// profile it needs.
class SessionTest : public ::testing::Test {
 protected:
  void build(const sim::Profile& p = {}) {
    // Takes the old objects down from the user to the used: session_ works on *sfa_ and sfa_ on
    // *dev_, so replacing dev_ first would leave both with a destroyed handset.
    session_.reset();
    sfa_.reset();
    dev_ = std::make_unique<sim::SimDevices>(clock_, p);
    sfa_ = std::make_unique<Sfa>(clock_, log_, *dev_);
    session_ = std::make_unique<Session>(*sfa_, log_, clock_, port_);
  }
  void TearDown() override {
    // Switches off while clock_, log_ and dev_ still exist; a test that did not call build has no
    // session to switch off.
    if (session_) session_->power_off();
  }
  // Counts over the whole life of dev_, power cycles included. The id is the fourth byte of a
  // frame, after 00 80 and the length: 00 80 02 72 05 counts for 0x72. Shorter frames have none
  // and are passed over.
  int frames_with_id(uint8_t id) const {
    int n = 0;
    for (const auto& f : dev_->frames_received())
      if (f.size() > 3 && f[3] == id) ++n;
    return n;
  }

  // Members are built in this order and destroyed in reverse: log_ is built from env_, and the
  // session and the link must go before the devices, the log and the clock they were given.
  FakeClock clock_;
  MapEnv env_;
  LogFile log_{env_};
  int port_ = 1;
  std::unique_ptr<sim::SimDevices> dev_;
  std::unique_ptr<Sfa> sfa_;
  std::unique_ptr<Session> session_;
};

TEST_F(SessionTest, PowerOnResultsAndThePowerState) {
  struct Case {
    const char* what;
    void (*shape)(sim::Profile&);
    Outcome outcome;
    // The status number the handset gave, as the 4 of the third case, or -1 for an outcome that
    // carries no number.
    int code;
  };
  const Case cases[] = {
      {"good", [](sim::Profile&) {}, Outcome::kAck, -1},
      {"silent", [](sim::Profile& p) { p.startup = sim::Startup::kSilent; }, Outcome::kNoResponse, -1},
      {"power-on status",
       [](sim::Profile& p) {
         p.startup = sim::Startup::kStatus;
         p.startup_status = 4;
       },
       Outcome::kPowerStatus, 4},
      {"wrong first frame", [](sim::Profile& p) { p.startup = sim::Startup::kWrong; }, Outcome::kNoInitialAck, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Profile p;
    c.shape(p);
    build(p);
    const Result r = session_->power_on(8);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(session_->power_mode(), r.ok() ? 1 : 0);
    // A failed power-on leaves nothing powered.
    EXPECT_EQ(dev_->powered(), r.ok());
    // Called after failed power-ons too, so switching off must also work with nothing powered and
    // must leave the port closed.
    session_->power_off();
    EXPECT_EQ(session_->power_mode(), 0);
    EXPECT_FALSE(dev_->port_open());
  }
}

TEST_F(SessionTest, ThePowerUpTellsEachStep) {
  struct Case {
    const char* what;
    void (*shape)(sim::Profile&);
    // The exact events in order, so a list also says where the power-up ends: a silent handset
    // fails before "please wait", a refused ENAB_TI_SCR after it.
    std::vector<std::string> steps;
    bool up;
  };
  const Case cases[] = {
      {"good", [](sim::Profile&) {}, {"powering up", "please wait", "read VERSION", "read IMEI", "read PRODUCT", "up"},
       true},
      {"IMEI lost", [](sim::Profile& p) { p.no_answer.insert("GET_IMEI"); },
       {"powering up", "please wait", "read VERSION", "read failed IMEI TIME OUT"}, false},
      {"status enable refused", [](sim::Profile& p) { p.nak["ENAB_TI_SCR"] = 1; },
       {"powering up", "please wait", "enable failed NAK 01:DATA OUT OF RANGE"}, false},
      {"silent", [](sim::Profile& p) { p.startup = sim::Startup::kSilent; },
       {"powering up", "power-on failed SFA RESPONSE FAIL"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Profile p;
    c.shape(p);
    build(p);
    std::vector<std::string> steps;
    const Session::PowerUp r = session_->power_up_test_mode([&](const PowerEvent& e) {
      using K = PowerEvent::Kind;
      switch (e.kind) {
        case K::kPoweringUp: steps.push_back("powering up"); break;
        case K::kPowerOnFailed: steps.push_back("power-on failed " + words(e.result).line); break;
        case K::kPleaseWait: steps.push_back("please wait"); break;
        case K::kEnableFailed: steps.push_back("enable failed " + words(e.result).line); break;
        case K::kRead: steps.push_back(std::string("read ") + e.name); break;
        case K::kReadFailed: steps.push_back(std::string("read failed ") + e.name + " " + words(e.result).line); break;
        case K::kStopped: steps.push_back("stopped"); break;
        case K::kUp: steps.push_back("up"); break;
      }
    });
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(r.up, c.up);
    EXPECT_EQ(session_->power_mode(), c.up ? 1 : 0);
    EXPECT_EQ(dev_->powered(), c.up);
    // The identity is all or nothing: in the "IMEI lost" case VERSION was already read, yet
    // nd_version must be 19 spaces again.
    if (c.up) {
      EXPECT_EQ(std::string(session_->id.nd_imei), "490154203237518");
    } else {
      // A failed power-up leaves the identity blank.
      EXPECT_EQ(std::string(session_->id.nd_version), std::string(19, ' '));
    }
  }
}

TEST_F(SessionTest, AnExchangeIsAValue) {
  sim::Profile p;
  p.nak["SET_PL5"] = 1;
  p.no_answer.insert("SET_PL6");
  build(p);
  ASSERT_TRUE(session_->power_on(7).ok());

  const Exchange imei = session_->exchange("GET_IMEI");
  EXPECT_EQ(imei.result.outcome, Outcome::kAnswer);
  EXPECT_EQ(imei.frame, command_frame("GET_IMEI"));
  EXPECT_EQ(imei.reply_text(4, 15), "490154203237518");
  EXPECT_EQ(imei.reply_data().size(), 16u);

  const uint8_t level[] = {0x07};
  const Exchange pl = session_->exchange("SET_PL", level);
  EXPECT_EQ(pl.result.outcome, Outcome::kAck);
  EXPECT_EQ(pl.data, Bytes{0x07});
  EXPECT_EQ(pl.frame, (Bytes{0x00, 0x80, 0x02, 0x72, 0x07}));
  EXPECT_EQ(pl.reply, testing::kAck);

  const Exchange nak = session_->exchange("SET_PL5");
  EXPECT_EQ(nak.result.outcome, Outcome::kNak);
  EXPECT_EQ(nak.result.code, 1);
  EXPECT_EQ(nak.reply, (Bytes{0x00, 0x80, 0x02, 0x1F, 0x01}));
  EXPECT_EQ(nak.write_record().result, "nak");
  EXPECT_EQ(nak.write_record().bytes, "00 80 02 72 05");
  EXPECT_EQ(nak.write_record().code, Sfa::kNak);

  const Exchange lost = session_->exchange("SET_PL6");
  EXPECT_EQ(lost.result.outcome, Outcome::kTimeOut);
  EXPECT_TRUE(lost.reply.empty());

  const Exchange unknown = session_->exchange("NO_SUCH_COMMAND");
  EXPECT_EQ(unknown.result.outcome, Outcome::kRefused);
  EXPECT_EQ(unknown.result.reason, "not in the command dictionary");
  EXPECT_TRUE(unknown.frame.empty());

  // The prefix form: the dictionary's prefix, then exactly the bytes given.
  const uint8_t record[] = {0x06, 0xEC, 0x01, 'P', 'K', '0', '7'};
  const Exchange media = session_->exchange_prefix("PRG_MEDIA", record);
  EXPECT_EQ(media.result.outcome, Outcome::kAck);
  EXPECT_EQ(media.frame, (Bytes{0x00, 0x80, 0x06, 0xEC, 0x01, 'P', 'K', '0', '7'}));
  EXPECT_EQ(media.data, Bytes(std::begin(record), std::end(record)));

  session_->power_off();
  const Exchange closed = session_->exchange("GET_IMEI");
  EXPECT_EQ(closed.result.outcome, Outcome::kRefused);
  EXPECT_EQ(closed.result.reason, "the link is not open");
}

// The session record is the session's: begun at its power-on and ended at
// its power-off (with why, when the power-on failed); the link opened and
// closed on its own writes none.
TEST(SessionOwnRecordTest, TheSessionBeginsAndEndsItsRecord) {
  const std::filesystem::path dir = testing::fresh_test_dir("kr7q-session-record");
  FakeClock clock;
  MapEnv env;
  LogFile log{env};
  Records records{clock};
  RecordSettings rs;
  rs.records_dir = dir.string();
  std::string error;
  ASSERT_TRUE(records.open(rs, &error)) << error;
  const int port = 1;
  const struct {
    const char* what;
    sim::Startup startup;
    std::vector<std::string> events;
    const char* how;
  } cases[] = {
      {"powered, then off", sim::Startup::kNormal, {"session", "command", "end"}, "power-off"},
      {"silent handset", sim::Startup::kSilent, {"session", "end"}, "SFA RESPONSE FAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    sim::Profile p;
    p.startup = c.startup;
    sim::SimDevices dev(clock, p);
    Sfa sfa(clock, log, dev, &records);
    // The link alone: powered and closed again, and no record.
    sfa.sfa_open(0, port, 1, 7);
    EXPECT_FALSE(records.session.in_session());
    sfa.sfa_close();
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    Session session(sfa, log, clock, port);
    session.power_on(7);
    session.power_off();
    EXPECT_FALSE(records.session.in_session());
    std::vector<std::string> seen;
    for (const auto& e : testing::record_events(records.session.path())) seen.push_back(e["event"]);
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(testing::record_events(records.session.path()).back()["how"], c.how);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SessionTest, TheTrimFormIsAskedOncePerPowerUp) {
  const struct {
    const char* type;
    TrimForm form;
  } cases[] = {{"KR7Q-B2", TrimForm::kTwoByte}, {"KR5Q-A1", TrimForm::kOneByte}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    sim::Profile p;
    p.product_type = c.type;
    build(p);
    ASSERT_TRUE(session_->power_on(7).ok());
    // The two calls and product_type() must share one answer: the count of 0x88 frames stays 1.
    EXPECT_EQ(session_->trim_form(), c.form);
    EXPECT_EQ(session_->trim_form(), c.form);
    EXPECT_EQ(session_->product_type(), c.type);
    EXPECT_EQ(frames_with_id(0x88), 1);
    // A new power-up may be another handset: asked again.
    session_->power_off();
    ASSERT_TRUE(session_->power_on(7).ok());
    EXPECT_EQ(session_->trim_form(), c.form);
    // dev_ was not rebuilt, so the first question is still in the count: 1 + 1 = 2.
    EXPECT_EQ(frames_with_id(0x88), 2);
  }

  // With no product type there is no form to assume: the caller gets nullopt, and the NAK with its
  // code 2 through why.
  sim::Profile refused;
  refused.nak["GET_PRD_TYP"] = 2;
  build(refused);
  ASSERT_TRUE(session_->power_on(7).ok());
  Result why;
  EXPECT_EQ(session_->trim_form(&why), std::nullopt);
  EXPECT_EQ(why.outcome, Outcome::kNak);
  EXPECT_EQ(why.code, 2);
}

// The stop predicate is looked at at least every half second while a command
// waits; without one (the jobs) the wait runs its course.
TEST_F(SessionTest, TheStopPredicateEndsAWaitWithinHalfASecond) {
  sim::Profile p;
  p.no_answer.insert("GET_SW_VER");
  // -1 stands for no predicate. The others lie more than half a second under the 4000 ms time-out,
  // so 3300 + 500 = 3800 still tells a stop from a time-out.
  for (const int64_t stop_after : {int64_t{-1}, int64_t{1200}, int64_t{3300}}) {
    SCOPED_TRACE(stop_after);
    build(p);
    ASSERT_TRUE(session_->power_on(7).ok());
    const int64_t start = clock_.now_ms();
    if (stop_after >= 0) session_->set_stop([&, stop_after] { return clock_.now_ms() - start >= stop_after; });
    const Exchange ex = session_->exchange("GET_SW_VER");
    const int64_t took = clock_.now_ms() - start;
    if (stop_after < 0) {
      EXPECT_EQ(ex.result.outcome, Outcome::kTimeOut);
      EXPECT_GE(took, 4000);  // wait + 2 whole seconds of the clock
    } else {
      EXPECT_EQ(ex.result.outcome, Outcome::kStopped);
      EXPECT_EQ(words(ex.result).record, "stopped");
      EXPECT_GE(took, stop_after);
      EXPECT_LE(took, stop_after + 500);
    }
    // The save is never given up: F9 is what asked for it.
    const Exchange saved = session_->save_trim_data();
    // Where a predicate is set it is still true here, since the clock has passed stop_after; the
    // save must be acknowledged all the same.
    EXPECT_EQ(saved.result.outcome, Outcome::kAck);
  }
}

TEST_F(SessionTest, TheStopPredicateEndsAPowerUpWithTheLinesDown) {
  sim::Profile p;
  p.startup = sim::Startup::kSilent;
  build(p);
  const int64_t start = clock_.now_ms();
  session_->set_stop([&] { return clock_.now_ms() - start >= 3000; });
  bool told = false;
  // Starts as true so that the test fails if the look at 3500 ms does not happen.
  bool dtr_at_3500 = true;
  // Looks from inside the power-up, 500 ms after the stop at 3000; the checks after the return
  // could not tell how late the lines fell.
  testing::CallAt look(clock_, start + 3500, [&] { dtr_at_3500 = dev_->dtr(); });
  const Session::PowerUp r = session_->power_up_test_mode([&](const PowerEvent& e) {
    if (e.kind == PowerEvent::Kind::kStopped) told = true;
  });
  EXPECT_FALSE(dtr_at_3500) << "MAIN SUPPLY on half a second after the stop";
  EXPECT_FALSE(r.up);
  EXPECT_EQ(r.result.outcome, Outcome::kStopped);
  EXPECT_EQ(r.failure, " POWER-UP STOPPED ");
  EXPECT_TRUE(told);
  EXPECT_FALSE(dev_->dtr());
  EXPECT_FALSE(dev_->rts());
  EXPECT_FALSE(dev_->port_open());
  EXPECT_EQ(session_->power_mode(), 0);
}

}  // namespace
}  // namespace kr7q

// The session record and the frame trace of a whole test-set session on the
// simulated handset: power-up, three grid items (one refused with a NAK),
// one trim value programmed, power-off with the trim data saved; and a failed
// power-up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/call_at.h"
#include "support/pane.h"
#include "support/record_events.h"
#include "support/station_fixture.h"

namespace kr7q {
namespace {

using nlohmann::json;

class RecordsTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    profile_.status_ms = 0;
    enable_records();
  }
  void run_mode() {
    station_->cons.text_init();
    station_->zambro.zambro();
  }
  // The only session file and its events.
  std::vector<json> session_events(std::string* name) const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "records")) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    *name = files[0].filename().string();
    return testing::record_events(files[0]);
  }
};

TEST_F(RecordsTest, ATestSetSessionIsRecordedEventByEvent) {
  profile_.nak["SET_PL5"] = 0x01;
  build();
  keys_.press(key::F(10));
  // POWER LEVEL (PL5, refused), RSSI once, CHECKSUM (R-MCP); then F6, PL Mch
  // GSM, PL5 GAIN GSM = 7, and Esc at the next value's prompt.
  keys_.press({key::kTab, key::kTab, key::kTab, key::kEnter, key::kTab, key::kTab, key::kRight, key::kEnter,
               key::kUp, key::kUp, key::kUp, key::kUp, key::kUp, key::kUp, key::kEnter, key::F(6), key::kEnter,
               key::kEnter, '7', key::kEnter, key::kEsc});
  keys_.at(FakeClock::kStartMs + 60000, key::F(9));
  keys_.at(FakeClock::kStartMs + 65000, key::F(1));
  run_mode();

  std::string name;
  const std::vector<json> e = session_events(&name);
  EXPECT_EQ(name, std::string(sim_->profile().imei) + "-20261222T100000.100Z.jsonl");  // F10 came at 100 ms

  // Every event in order: kind, then the command name or the item.
  std::vector<std::string> seen;
  for (const json& ev : e) {
    const std::string kind = ev["event"];
    std::string what = kind;
    if (kind == "command") what += " " + ev["name"].get<std::string>() + " " + ev["result"].get<std::string>();
    if (kind == "measurement" || kind == "trim_write") what += " " + ev["item"].get<std::string>();
    if (kind == "save") what += " " + ev["result"].get<std::string>();
    if (kind == "end") what += " " + ev["how"].get<std::string>();
    seen.push_back(what);
  }
  std::vector<std::string> expected = {"session",
                                       "command TEST_MODE_ACK sent",
                                       "command ENAB_TI_SCR ack",
                                       "command GET_SW_VER ack",
                                       "command GET_IMEI ack",
                                       "command GET_PNUM1 ack",
                                       "command GET_PNUM2 ack"};
  for (int i = 0; i < 13; ++i) expected.push_back("command GET_ST_INFO ack");
  for (const char* s : {"command GET_PRD_TYP ack", "identity", "command SET_PL5 nak", "command MEAS_RSSI ack",
                        "measurement RSSI (dBm)", "command GET_CHK_S_00 ack", "measurement CHECKSUM",
                        "command GET_PRD_TYP ack", "command PRG_TD_MPL5_G ack", "trim_write PRG_TD_MPL5_G",
                        "command SAVE_TRIM_DATA ack", "save ack", "end power-off"})
    expected.push_back(s);
  EXPECT_EQ(seen, expected);
  if (seen != expected) return;

  EXPECT_EQ(e[0]["mode"], "test-set");
  EXPECT_EQ(e[0]["bench"], "bench-1");
  EXPECT_EQ(e[0]["device"], "simulated");
  const json& id = e[21];
  EXPECT_EQ(id["imei"], sim_->profile().imei);
  EXPECT_EQ(id["product_type"], sim_->profile().product_type);
  EXPECT_EQ(id["trim_form"], "two-byte");  // "KR7Q-B2" sorts after "KR7Q"
  EXPECT_EQ(id["product_1"], sim_->profile().product_number_1);
  EXPECT_EQ(e[22]["nak_code"], 1);
  EXPECT_EQ(e[24]["unit"], "dBm");
  EXPECT_TRUE(std::regex_match(e[26]["value"].get<std::string>(), std::regex("[0-9A-F]{4}"))) << e[26];
  // The trim value as typed, and the two-byte form it went out in (7 x 4).
  EXPECT_EQ(e[29]["value"], "7");
  EXPECT_EQ(e[29]["bytes"], e[28]["frame"]);
  EXPECT_EQ(e[28]["data"], "10 1C 00");  // item 10, then 28 low byte first
  EXPECT_EQ(e[29]["result"], "ack");
  // Time stamps never go back.
  for (size_t i = 1; i < e.size(); ++i) EXPECT_LE(e[i - 1]["t"], e[i]["t"]);

  // The trace has a line per frame, with the NAK's text and the power lines.
  const std::string trace = testing::file_text(dir_ / "frames.trace");
  for (const char* s : {"= DTR on\n", "= RTS on\n", "< START-UP 00 80 01 5A |...Z|\n",
                        "> SET_PL5        00 80 02 72 05\n", "! NAK 01:DATA OUT OF RANGE\n", "= RTS off\n",
                        "= DTR off\n"})
    EXPECT_NE(trace.find(s), std::string::npos) << s << trace;
  EXPECT_EQ(trace.find("RECV DATA"), std::string::npos);
}

// Ten seconds of continuous RSSI: one measurement event a second, the loop's
// commands counted in them (every MEAS_RSSI of the trace), none written alone.
TEST_F(RecordsTest, ContinuousRssiIsRecordedAsOneMeasurementASecond) {
  build();
  keys_.press(key::F(10));
  keys_.press({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  keys_.press(key::kDown, 10000);  // ends the measurement
  keys_.at(FakeClock::kStartMs + 30000, key::F(9));
  keys_.at(FakeClock::kStartMs + 35000, key::F(1));
  run_mode();
  std::string name;
  const std::vector<json> e = session_events(&name);
  int64_t commands = 0, readings = 0;
  std::vector<std::string> stamps;
  for (const json& ev : e) {
    if (ev["event"] == "command") {
      EXPECT_NE(ev["name"], "MEAS_RSSI");
    }
    if (ev["event"] != "measurement") continue;
    EXPECT_EQ(ev["item"], "RSSI (dBm)");
    EXPECT_GT(ev["count"].get<int64_t>(), 0);
    EXPECT_LE(ev["min"].get<double>(), ev["mean"].get<double>());
    EXPECT_GE(ev["max"].get<double>(), ev["mean"].get<double>());
    commands += ev["commands"].get<int64_t>();
    readings += ev["count"].get<int64_t>();
    stamps.push_back(ev["t"]);
  }
  EXPECT_GE(stamps.size(), 10u);
  EXPECT_LE(stamps.size(), 11u);
  // Each event starts a second or more after the one before it.
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_NE(stamps[i].substr(0, 19), stamps[i - 1].substr(0, 19));
  const std::string trace = testing::file_text(dir_ / "frames.trace");
  int64_t sent = 0;
  for (size_t at = 0; (at = trace.find("> MEAS_RSSI", at)) != std::string::npos; ++at) ++sent;
  EXPECT_GT(sent, 1000);
  EXPECT_EQ(commands, sent);
  EXPECT_EQ(readings, sent);
}

TEST_F(RecordsTest, AFailedPowerUpIsRecordedUnderUnknownWithItsFailureText) {
  profile_.startup = sim::Startup::kSilent;
  build();
  keys_.press(key::F(10));
  keys_.at(FakeClock::kStartMs + 60000, key::F(1));
  run_mode();
  std::string name;
  const std::vector<json> e = session_events(&name);
  EXPECT_EQ(name, "unknown-20261222T100000.100Z.jsonl");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["event"], "session");
  EXPECT_EQ(e[1]["event"], "end");
  EXPECT_EQ(e[1]["how"], "SFA RESPONSE FAIL");
}

// A power-up abandoned after a failed read (or given up with F9) ends its
// session with that reason, not as an ordinary power-off.
TEST_F(RecordsTest, AnAbandonedPowerUpEndsItsSessionWithTheReason) {
  const struct {
    const char* what;
    bool imei_lost;
    const char* how;
  } cases[] = {{"IMEI lost", true, "IMEI READ FAIL"}, {"F9", false, "POWER-UP STOPPED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    profile_ = {};
    profile_.status_ms = 0;
    if (c.imei_lost) {
      profile_.no_answer.insert("GET_IMEI");
    } else {
      profile_.startup = sim::Startup::kSilent;
    }
    for (const auto& f : std::filesystem::directory_iterator(dir_ / "records")) std::filesystem::remove(f.path());
    build();
    keys_.press(key::F(10));
    if (!c.imei_lost) keys_.at(clock_.now_ms() + 2000, key::F(9));
    keys_.at(clock_.now_ms() + 60000, key::F(1));
    run_mode();
    std::string name;
    const std::vector<json> e = session_events(&name);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back()["event"], "end");
    EXPECT_EQ(e.back()["how"], c.how);
  }
}

// A signal while the handset is powered: the power-off on the way out ends the
// session with the reason, not as an ordinary power-off.
TEST_F(RecordsTest, ASignalWhilePoweredEndsTheSessionWithItsReason) {
  build();
  keys_.press(key::F(10));
  testing::CallAt stop(clock_, FakeClock::kStartMs + 30000, [] { throw ExitRequest(143, "terminated (SIGTERM)"); });
  EXPECT_THROW(run_mode(), ExitRequest);
  std::string name;
  const std::vector<json> e = session_events(&name);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.back()["event"], "end");
  EXPECT_EQ(e.back()["how"], "station ended: terminated (SIGTERM)");
  EXPECT_FALSE(sim_->powered());
}

TEST_F(RecordsTest, RecordsThatFailAreToldInThePaneAndTheLog) {
  enable_log();
  build();
  station_->log.log_file_open();
  // The records directory disappears during the power-up: the record cannot
  // be given the IMEI's name (and is gone with its directory).
  testing::CallAt remove(clock_, FakeClock::kStartMs + 500, [&] { std::filesystem::remove_all(dir_ / "records"); });
  std::string pane;
  testing::CallAt look(clock_, FakeClock::kStartMs + 30000, [&] { pane = testing::pane_text(screen_); });
  keys_.press(key::F(10));
  keys_.at(FakeClock::kStartMs + 60000, key::F(9));
  keys_.at(FakeClock::kStartMs + 65000, key::F(1));
  run_mode();
  EXPECT_NE(pane.find("RECORDS INCOMPLETE: SEE THE LOG"), std::string::npos) << pane;
  const std::string log = log_text();
  EXPECT_NE(log.find("STATION RECORDS : the session record "), std::string::npos) << log;
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
}

// A full disk (a file-size limit of 0 stands in for it) loses every session's
// record: each power-up says so, not only the first, and no empty file is
// left behind.
TEST_F(RecordsTest, EverySessionLostToAFullDiskIsTold) {
  build();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string first, second;
    testing::CallAt look(clock_, FakeClock::kStartMs + 30000, [&] { first = testing::pane_text(screen_); });
    testing::CallAt again(clock_, FakeClock::kStartMs + 95000, [&] { second = testing::pane_text(screen_); });
    keys_.press(key::F(10));
    keys_.at(FakeClock::kStartMs + 60000, key::F(9));
    keys_.at(FakeClock::kStartMs + 65000, key::F(10));
    keys_.at(FakeClock::kStartMs + 120000, key::F(9));
    keys_.at(FakeClock::kStartMs + 125000, key::F(1));
    run_mode();
    const char* told = "RECORDS INCOMPLETE: SEE THE LOG";
    ::_exit(first.find(told) == std::string::npos ? 3 : second.find(told) == std::string::npos ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not told at the first power-up, 4: not at the second";
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "records"));
}

}  // namespace
}  // namespace kr7q

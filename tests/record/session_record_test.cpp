// The session record writer: file names, one event a line, escaping of the
// handset's bytes, and the directory check at start-up.
#include "record/session_record.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <set>
#include <regex>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "record/summary.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

using nlohmann::json;
using testing::file_text;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SessionRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-records");
    std::string error;
    ASSERT_TRUE(rec_.open(dir_.string(), {"1.0.0", "bench-3", "simulated", ""}, &error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  // Time stamps are calendar time: the waits' clock starts near zero, as the
  // program's monotonic clock does after a boot.
  FakeClock clock_{5000, FakeClock::kStartMs};
  SessionRecord rec_{clock_};
};

TEST_F(SessionRecordTest, ASessionFromPowerUpToPowerOff) {
  rec_.begin(7);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"unknown-20261222T100000.000Z.jsonl"});
  clock_.advance(250);
  const uint8_t frame[] = {0x00, 0x80, 0x01, 0x90};
  const uint8_t reply[] = {0x00, 0x80, 0x04, 0x1A, 0x33, 0x35, 0x37};
  CommandRecord c{"GET_IMEI", frame, sizeof frame, "ack"};
  c.reply = reply;
  c.reply_len = sizeof reply;
  rec_.command(c);
  rec_.identity({"  353700000000001", "KR7Q01/23/07/R0150B", "PN-1          ", "PN-2", "ST1", "KR7Q-B2",
                 "two-byte"});
  const uint8_t pl[] = {0x00, 0x80, 0x02, 0x72, 0x05};
  CommandRecord nak{"SET_PL5", pl, sizeof pl, "nak", 1};
  rec_.command(nak);
  rec_.measurement("RSSI (dBm)", "-62.0", "dBm");
  rec_.trim_write("PL10 GAIN GSM", "200", {"00 80 02 72 05", "nak", 0});
  rec_.save({"00 80 01 A6", "ack", 1});
  clock_.advance(1000);
  rec_.end();

  // Renamed after the IMEI once it was read; the time is the power-up's.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"353700000000001-20261222T100000.000Z.jsonl"});
  const std::vector<json> e = testing::record_events(rec_.path());
  ASSERT_EQ(e.size(), 8u);
  // The id is random: its form is checked in a test of its own.
  ASSERT_TRUE(e[0].contains("id"));
  EXPECT_EQ(e[0]["id"], rec_.session_id());
  json session = e[0];
  session.erase("id");
  EXPECT_EQ(session, json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1.0.0",
                                      "bench":"bench-3","device":"simulated","mode":"test-set","schema":2})J"));
  EXPECT_EQ(e[1], json::parse(R"J({"t":"2026-12-22T10:00:00.250Z","event":"command","name":"GET_IMEI",
                                  "frame":"00 80 01 90","data":"","result":"ack",
                                  "reply":"00 80 04 1A 33 35 37"})J"));
  EXPECT_EQ(e[2]["imei"], "353700000000001");
  EXPECT_EQ(e[2]["product_1"], "PN-1");
  EXPECT_EQ(e[2]["trim_form"], "two-byte");
  EXPECT_EQ(e[3]["result"], "nak");
  EXPECT_EQ(e[3]["nak_code"], 1);
  EXPECT_EQ(e[3]["data"], "05");
  EXPECT_EQ(e[4], json::parse(R"J({"t":"2026-12-22T10:00:00.250Z","event":"measurement",
                                  "item":"RSSI (dBm)","value":"-62.0","unit":"dBm"})J"));
  // The trim write keeps the bytes and result it was given.
  EXPECT_EQ(e[5]["bytes"], "00 80 02 72 05");
  EXPECT_EQ(e[5]["result"], "nak");
  EXPECT_EQ(e[6]["result"], "ack");
  EXPECT_EQ(e[7]["event"], "end");
  EXPECT_EQ(e[7]["how"], "power-off");
  EXPECT_EQ(e[7]["t"], "2026-12-22T10:00:01.250Z");
}

// A test plan's steps and its verdict: the texts as shown, the reading and
// its limits as data; the fields left empty stay out.
TEST_F(SessionRecordTest, PlanStepsAndTheirVerdict) {
  rec_.set_plan({"final", "plans/final.toml", std::string(64, 'a'), 3});
  rec_.begin(7);
  StepRecord rssi = testing::step_texts(1, "RSSI", "measure", "pass", "-88.0 dBm", "-95.0 .. -80.0 dBm", "");
  rssi.reading = -88.0;
  rssi.unit = "dBm";
  rssi.low = -95.0;
  rssi.high = -80.0;
  rssi.raw = "2C";
  rssi.ms = 42;
  rec_.step(rssi);
  StepRecord sum = testing::step_texts(2, "checksum", "measure", "fail", "1FA0", "= 1FA1", "");
  sum.reading = 0x1FA0;
  sum.equals = 0x1FA1;
  sum.low = 0;  // never written beside equals
  rec_.step(sum);
  StepRecord sw = testing::step_texts(3, "power \x01level", "identify", "error", "", "", "no answer");
  sw.reading_text = "R01\x02";
  sw.equals_text = "R01";
  rec_.step(sw);
  rec_.step(testing::step_texts(4, "LCD", "operator", "not-run", "", "", ""));
  SessionRecord::VerdictRecord v;
  v.plan = "final";
  v.verdict = "error";
  v.status = 3;
  v.first_failed = "checksum";
  v.first_fail = "checksum";
  v.first_error = "power \x01level";
  v.pass = v.fail = v.error = v.not_run = 1;
  rec_.verdict(v);
  rec_.end();
  const std::vector<json> e = testing::record_events(rec_.path());
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[1], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"plan","name":"final",
                                  "file":"plans/final.toml","sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                  "steps":3})J"));
  EXPECT_EQ(e[2], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"step","number":1,"name":"RSSI",
                                  "kind":"measure","verdict":"pass","value_text":"-88.0 dBm",
                                  "limits_text":"-95.0 .. -80.0 dBm","value":-88.0,"unit":"dBm","low":-95.0,
                                  "high":-80.0,"raw":"2C","attempt":1,"ms":42})J"));
  EXPECT_EQ(e[3]["value"], 8096);
  EXPECT_EQ(e[3]["equals"], 8097);
  EXPECT_FALSE(e[3].contains("low"));
  EXPECT_EQ(e[4]["name"], "power \u0001level");
  EXPECT_EQ(e[4]["value"], "R01\u0002");
  EXPECT_EQ(e[4]["equals"], "R01");
  EXPECT_EQ(e[4]["detail"], "no answer");
  EXPECT_EQ(e[5], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"step","number":4,"name":"LCD",
                                  "kind":"operator","verdict":"not-run","value_text":"","attempt":1,"ms":0})J"));
  EXPECT_EQ(e[6], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"verdict","plan":"final",
                                  "verdict":"error","status":3,"first_failed":"checksum","first_fail":"checksum",
                                  "first_error":"power \u0001level",
                                  "counts":{"pass":1,"fail":1,"error":1,"not-run":1}})J"));
}

// Each session gets an id of its own in the form of a random (version 4) UUID.
TEST_F(SessionRecordTest, EverySessionHasANewRandomId) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    rec_.begin(8);
    const std::string id = rec_.session_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    ids.insert(id);
    rec_.end();
  }
  EXPECT_EQ(ids.size(), 50u);
}

// A line station's unit: its scan and run number in the session event; the
// number, asked for once the IMEI is read, is written over the null in place
// and the line keeps its length. Without an IMEI it stays null; the next
// session names no unit unless set again.
TEST_F(SessionRecordTest, ALoopUnitNamesItsScanAndItsRunOnceTheImeiIsRead) {
  const struct {
    std::string scanned;
    bool identified;
    json scanned_field, unit_run;
  } rows[] = {
      {"SN-0042", true, "SN-0042", 3},
      {"", true, nullptr, 3},
      {"S\"N\x01", false, "S\"N\x01", nullptr},
  };
  for (const auto& r : rows) {
    std::vector<std::string> asked;
    rec_.set_unit({r.scanned, [&](const std::string& imei) {
                     asked.push_back(imei);
                     return 3;
                   }});
    rec_.begin(7);
    const size_t first_length = file_text(rec_.path()).find('\n');
    if (r.identified) rec_.identity({" 490154203237518 ", "V 5.20", "", "", "", "", ""});
    rec_.end();
    const std::string text = file_text(rec_.path());
    EXPECT_EQ(text.find('\n'), first_length) << text;
    const json session = json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(session.value("scanned", json()), r.scanned_field) << text;
    ASSERT_TRUE(session.contains("unit_run")) << text;
    EXPECT_EQ(session["unit_run"], r.unit_run) << text;
    EXPECT_EQ(asked, r.identified ? std::vector<std::string>{"490154203237518"} : std::vector<std::string>{});
    rec_.clear_unit();
    rec_.begin(7);
    rec_.end();
    EXPECT_FALSE(json::parse(file_text(rec_.path()).substr(0, file_text(rec_.path()).find('\n'))).contains("unit_run"));
  }
}

// Backups and restores as events; a save names the restore it follows.
TEST_F(SessionRecordTest, BackupRestoreAndTheSaveAfterIt) {
  struct Case {
    const char* name;
    int written, verified;
    const char* after_restore;  // "" when the save names none
  };
  const Case cases[] = {
      {"verified", 151, 151, "verified"},
      {"one differing", 151, 150, "unverified"},
      {"nothing written", 0, 0, ""},
  };
  for (const Case& c : cases) {
    rec_.begin(7);
    rec_.backup({"a.trim", std::string(64, 'b'), 151, "two-byte", true});
    rec_.restore({"a.trim", std::string(64, 'b'), "matched", 151, c.written, c.verified, false, true});
    rec_.save({"00 80 01 A6", "ack", 1});
    rec_.end();
    const std::vector<json> e = testing::record_events(rec_.path());
    ASSERT_EQ(e.size(), 5u) << c.name;
    EXPECT_EQ(e[1], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"backup","file":"a.trim",
        "checksum":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","items":151,
        "trim_form":"two-byte","result":"ok"})J"))
        << c.name;
    EXPECT_EQ(e[2]["checksum_state"], "matched") << c.name;
    EXPECT_EQ(e[2]["written"], c.written) << c.name;
    EXPECT_EQ(e[2]["verified"], c.verified) << c.name;
    EXPECT_EQ(e[2]["other_imei"], true) << c.name;
    EXPECT_EQ(e[2]["lossy"], false) << c.name;
    EXPECT_EQ(e[3].value("after_restore", ""), c.after_restore) << c.name;
  }
}

TEST_F(SessionRecordTest, SessionsInTheSameMillisecondNeverShareAFile) {
  for (int i = 0; i < 3; ++i) {
    rec_.begin(8);
    rec_.note_end("SFA RESPONSE FAIL");
    rec_.end();
  }
  // And an IMEI whose name is taken already gets a suffix too.
  for (int i = 0; i < 2; ++i) {
    rec_.begin(7);
    rec_.identity({"353700000000001", "", "", "", "", "", ""});
    rec_.end();
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{
                                "353700000000001-20261222T100000.000Z-2.jsonl",
                                "353700000000001-20261222T100000.000Z.jsonl",
                                "unknown-20261222T100000.000Z-2.jsonl",
                                "unknown-20261222T100000.000Z-3.jsonl",
                                "unknown-20261222T100000.000Z.jsonl",
                            }));
  const std::vector<json> e = testing::record_events((dir_ / "unknown-20261222T100000.000Z-3.jsonl").string());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["mode"], "normal");
  EXPECT_EQ(e[1]["how"], "SFA RESPONSE FAIL");
}

TEST_F(SessionRecordTest, HandsetBytesAreEscapedAndNeverBecomeAPath) {
  rec_.begin(7);
  const std::string imei("../35\x01\xE9\"x", 9);
  rec_.identity({imei, "", "", "", "", "", ""});
  rec_.end();
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"___35___x-20261222T100000.000Z.jsonl"});
  const std::string text = file_text(rec_.path());
  EXPECT_NE(text.find(R"J("imei":"../35\u0001\u00e9\"x")J"), std::string::npos) << text;
  for (const char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << text;
}

// The continuous RSSI measurement's loop: 2.5 s of readings every 250 ms,
// one refused with a NAK, and a single command between two of them.
TEST_F(SessionRecordTest, ALoopOfReadingsIsFoldedIntoOneEventASecond) {
  rec_.begin(7);
  const uint8_t meas[] = {0x00, 0x80, 0x01, 0x71};
  const uint8_t answer[] = {0x00, 0x80, 0x02, 0x1A, 0x2C};
  CommandRecord ok{"MEAS_RSSI", meas, sizeof meas, "ack"};
  ok.reply = answer;
  ok.reply_len = sizeof answer;
  CommandRecord nak{"MEAS_RSSI", meas, sizeof meas, "nak", 2};
  const double readings[] = {-62.0, -61.5, -63.0, -60.5, -62.5, -61.0, -64.0, -62.0, -61.5, -60.0};
  rec_.begin_series("RSSI (dBm)", "MEAS_RSSI", "dBm");
  for (int i = 0; i < 10; ++i) {
    if (i == 5) rec_.command(nak);  // refused: counted, no reading
    rec_.command(ok);
    rec_.series_value(readings[i]);
    clock_.advance(250);
  }
  rec_.end_series();
  rec_.command(ok);  // outside the loop: written as it is
  rec_.end();

  const std::vector<json> e = testing::record_events(rec_.path());
  ASSERT_EQ(e.size(), 6u);
  // Readings 0-3 (0 to 750 ms), 4-7 with the NAK (1000 to 1750 ms), 8-9.
  EXPECT_EQ(e[1], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"measurement","item":"RSSI (dBm)",
      "unit":"dBm","count":4,"first":-62.0,"last":-60.5,"min":-63.0,"max":-60.5,"mean":-61.75,"commands":4})J"));
  EXPECT_EQ(e[2], json::parse(R"J({"t":"2026-12-22T10:00:01.000Z","event":"measurement","item":"RSSI (dBm)",
      "unit":"dBm","count":4,"first":-62.5,"last":-62.0,"min":-64.0,"max":-61.0,"mean":-62.38,"commands":5,
      "naks":1})J"));
  EXPECT_EQ(e[3]["t"], "2026-12-22T10:00:02.000Z");
  EXPECT_EQ(e[3]["count"], 2);
  EXPECT_EQ(e[3]["mean"], -60.75);
  EXPECT_EQ(e[4]["event"], "command");
  EXPECT_EQ(e[4]["name"], "MEAS_RSSI");
  EXPECT_EQ(e[5]["event"], "end");
}

// Another event during a series (a single command, a trim write) comes after
// what the series gathered before it, so the file stays in time order; a
// second with only failed commands is one event with no readings.
TEST_F(SessionRecordTest, AFoldedSecondIsWrittenBeforeAnyOtherEvent) {
  rec_.begin(7);
  const uint8_t meas[] = {0x00, 0x80, 0x01, 0x71};
  rec_.begin_series("RSSI (dBm)", "MEAS_RSSI", "dBm");
  rec_.command({"MEAS_RSSI", meas, sizeof meas, "time-out"});
  clock_.advance(100);
  rec_.command({"MEAS_RSSI", nullptr, 0, "refused"});
  clock_.advance(100);
  rec_.command({"GET_IMEI", meas, sizeof meas, "ack"});
  rec_.command({"MEAS_RSSI", meas, sizeof meas, "ack"});
  rec_.series_value(-70);
  rec_.trim_write("PL5", "7", {"00 80 01 71", "ack", 1});
  rec_.end();  // ends the series too
  // The lines as written (field order included).
  std::vector<std::string> seen;
  std::istringstream lines(file_text(rec_.path()));
  for (std::string l; std::getline(lines, l);) seen.push_back(l);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1], R"J({"t":"2026-12-22T10:00:00.000Z","event":"measurement","item":"RSSI (dBm)","unit":"dBm",)J"
                     R"J("count":0,"commands":2,"time_outs":1,"refused":1})J");
  EXPECT_NE(seen[2].find(R"("name":"GET_IMEI")"), std::string::npos);
  EXPECT_NE(seen[3].find(R"("count":1,"first":-70.0,"last":-70.0,"min":-70.0,"max":-70.0,"mean":-70.0,"commands":1})"), std::string::npos) << seen[3];
  EXPECT_NE(seen[4].find(R"("event":"trim_write")"), std::string::npos);
  // The trim write keeps the bytes of its own exchange.
  EXPECT_NE(seen[4].find(R"("bytes":"00 80 01 71")"), std::string::npos) << seen[4];
  EXPECT_NE(seen[5].find(R"("event":"end")"), std::string::npos);
}

// Past the size limit: one "truncated" event, then no command or measurement
// events, while the events the record is for are still written.
TEST_F(SessionRecordTest, PastItsSizeLimitARecordKeepsOnlyTheEventsThatMatter) {
  rec_.set_limit_bytes(2000);
  rec_.begin(7);
  const uint8_t frame[] = {0x00, 0x80, 0x02, 0x72, 0x05};
  for (int i = 0; i < 100; ++i) {
    rec_.command({"SET_PL5", frame, sizeof frame, "ack"});
    rec_.measurement("RSSI (dBm)", "-62.0", "dBm");
  }
  const uint8_t trim[] = {0x00, 0x80, 0x03, 0xA1, 0x15, 0x07};
  rec_.command({"PRG_TD_MPL10_G", trim, sizeof trim, "nak", 1});
  rec_.trim_write("PL10 GAIN GSM", "7", {"00 80 03 A1 15 07", "nak", 0});
  rec_.memory_write("PRODUCT TYPE", {"00 80 02 C9 01", "ack", 1});
  rec_.save({"00 80 01 A9", "ack", 1});
  rec_.end();
  const std::vector<json> e = testing::record_events(rec_.path());
  std::vector<std::string> kinds;
  for (const json& ev : e) kinds.push_back(ev["event"]);
  const auto cut = std::find(kinds.begin(), kinds.end(), "truncated");
  ASSERT_NE(cut, kinds.end());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "truncated"), 1);
  EXPECT_EQ(std::vector<std::string>(cut + 1, kinds.end()),
            (std::vector<std::string>{"trim_write", "memory_write", "save", "end"}));
  EXPECT_EQ(e[cut - kinds.begin()]["limit_bytes"], 2000);
  // The trim write still names its refused command's bytes and result.
  EXPECT_EQ(e[kinds.size() - 4]["bytes"], "00 80 03 A1 15 07");
  EXPECT_EQ(e[kinds.size() - 4]["result"], "nak");
  const auto size = std::filesystem::file_size(rec_.path());
  EXPECT_LT(size, 2000u + 600u);  // the limit, the truncated event and the four after it
  // The next session has the whole limit again.
  rec_.begin(7);
  rec_.command({"SET_PL5", frame, sizeof frame, "ack"});
  rec_.end();
  EXPECT_EQ(testing::record_events(rec_.path())[1]["event"], "command");
}

// A full disk takes only part of a line: it is cut off again, so the record
// holds whole events only, and the loss is told with the count of events.
TEST_F(SessionRecordTest, ALineTheDiskTookOnlyPartOfIsUndoneAndTold) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rec_.begin(7);  // the session line: about 100 bytes
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 150;  // a file-size limit stands in for the full disk
    ::setrlimit(RLIMIT_FSIZE, &low);
    const uint8_t frame[] = {0x00, 0x80, 0x02, 0x72, 0x05};
    rec_.command({"SET_PL5", frame, sizeof frame, "ack"});  // cut short
    rec_.save({"00 80 01 A9", "ack", 1});                                                         // refused whole
    if (rec_.problem().find("2 events left out") == std::string::npos) ::_exit(4);
    ::setrlimit(RLIMIT_FSIZE, &old);
    rec_.end();
    ::_exit(rec_.problem().find("No space left on device") == std::string::npos &&
                    rec_.problem().find("File too large") == std::string::npos
                ? 5
                : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto files = names_in(dir_);
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> kinds;
  for (const json& ev : testing::record_events(dir_ / files[0])) kinds.push_back(ev["event"]);
  // The record says where events are missing.
  EXPECT_EQ(kinds, (std::vector<std::string>{"session", "cut_off", "end"}));
}

// A full disk (a file-size limit stands in for it): a session whose first
// line cannot be written leaves no file and is counted, every time; a session
// the disk fills up during keeps room for the line that says where it was
// cut off and for its end, and --summary tells it apart from a stopped station.
TEST_F(SessionRecordTest, AFullDiskLeavesNoEmptyFileAndSaysWhereTheRecordWasCut) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &low);
    for (int i = 0; i < 2; ++i) {
      rec_.begin(7);
      if (rec_.in_session()) ::_exit(3);
      if (rec_.incomplete_sessions() != i + 1) ::_exit(4);
      clock_.advance(1000);
    }
    if (rec_.problem().find("no room for a session's record in " + dir_.string()) == std::string::npos) ::_exit(5);
    // Two whole sessions lost, told as such rather than as two events.
    if (rec_.problem().find(": 2 session records lost") == std::string::npos ||
        rec_.problem().find("event") != std::string::npos)
      ::_exit(7);
    low.rlim_cur = 1600;
    ::setrlimit(RLIMIT_FSIZE, &low);
    rec_.begin(7);
    const uint8_t frame[] = {0x00, 0x80, 0x02, 0x72, 0x05};
    for (int i = 0; i < 40; ++i) rec_.command({"SET_PL5", frame, sizeof frame, "ack"});
    rec_.note_end("power-off");
    rec_.end();
    ::_exit(rec_.incomplete_sessions() == 3 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto files = names_in(dir_);
  ASSERT_EQ(files.size(), 1u) << "no empty files of the lost sessions";
  EXPECT_LE(std::filesystem::file_size(dir_ / files[0]), 1600u);
  std::vector<std::string> kinds;
  for (const json& ev : testing::record_events(dir_ / files[0])) kinds.push_back(ev["event"]);
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds.front(), "session");
  EXPECT_EQ(kinds[1], "command");
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()), (std::vector<std::string>{"cut_off", "end"}));
  std::ostringstream out, err;
  ASSERT_EQ(print_summary(dir_.string(), out, err), 0);
  EXPECT_NE(out.str().find("power-off (cut off by a full disk)\n"), std::string::npos) << out.str();
}

TEST(ImeiFilePartTest, Table) {
  const struct {
    const char* imei;
    const char* part;
  } rows[] = {
      {"  353700000000001", "353700000000001"},
      {"               ", "unknown"},
      {"", "unknown"},
      {"35/37 00", "35_37_00"},
      {"..", "__"},
  };
  for (const auto& r : rows) EXPECT_EQ(imei_file_part(r.imei), r.part) << r.imei;
}

TEST(SessionRecordOpenTest, ADirectoryThatCannotBeWrittenIsRefusedWithTheReason) {
  const std::filesystem::path dir = testing::fresh_test_dir("kr7q-records");
  FakeClock clock;
  SessionRecord rec(clock);
  std::string error;
  EXPECT_FALSE(rec.open((dir / "missing").string(), {}, &error));
  EXPECT_NE(error.find("No such file or directory (make it first, or name the one meant)"), std::string::npos)
      << error;
  const std::string file = (dir / "plain").string();
  ::close(::creat(file.c_str(), 0644));
  EXPECT_FALSE(rec.open(file, {}, &error));
  EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(dir.c_str(), 0555);
    EXPECT_FALSE(rec.open(dir.string(), {}, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    ::chmod(dir.c_str(), 0755);
  }
  EXPECT_FALSE(rec.is_open());
  rec.begin(7);  // records off: nothing is written
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kr7q

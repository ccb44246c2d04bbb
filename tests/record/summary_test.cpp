// --summary DIR: one line per session file, oldest first, damaged lines
// reported with file and line and skipped.
#include "record/summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/stamp.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

// Feeds hand-written session records to the summary code and compares the lines it prints and the
// complaints it makes. Tests built on this fixture mostly put literal text files into a fresh
// directory, call print_summary on it, and then check the out stream, the err stream and the
// returned status separately. Two tests go below that level: one pushes blocks of text through
// SessionReader with feed and then finish, the other passes a stream to summarize and the result
// to summary_line. The records are typed out here and not made by the record writer, so a change
// to the event fields has to be carried into these strings by hand.
class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-summary"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file, so print_summary finds the text complete. Binary mode keeps the bytes as given.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

// The saved column: an acknowledged save, a refused one, and one F9 gave up
// before it was sent (switched off unsaved: not saved, but nothing failed).
TEST_F(SummaryTest, TheSavedColumnTellsASaveGivenUpFromOneRefused) {
  const struct {
    const char* result;
    const char* saved;
  } rows[] = {{"ack", "saved yes "}, {"nak", "saved failed"}, {"stopped", "saved no  "}};
  for (const auto& r : rows) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write("353700000000001-20261222T100000.000Z.jsonl",
          std::string(R"({"t":"2026-12-22T10:00:00.000Z","event":"session","mode":"test-set"}
{"t":"2026-12-22T10:00:05.000Z","event":"save","result":")") +
              r.result + R"("}
{"t":"2026-12-22T10:00:06.000Z","event":"end","how":"power-off"}
)");
    std::ostringstream out, err;
    EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
    EXPECT_NE(out.str().find(r.saved), std::string::npos) << r.result << ": " << out.str();
  }
}

TEST_F(SummaryTest, OneLinePerSessionOldestFirstWithDamagedLinesReported) {
  // Written first although it is the second in time. Its three command events give commands 3, one
  // of them a NAK and one a time-out; the trim_write and save events go to their own columns and
  // do not raise the command count.
  write("353700000000001-20261222T100000.000Z.jsonl",
        R"({"t":"2026-12-22T10:00:00.000Z","event":"session","mode":"test-set"}
{"t":"2026-12-22T10:00:01.000Z","event":"identity","imei":"353700000000001"}
{"t":"2026-12-22T10:00:02.000Z","event":"command","name":"SET_PL5","result":"nak","nak_code":1}
{"t":"2026-12-22T10:00:03.000Z","event":"command","name":"MEAS_RSSI","result":"time-out"}
{"t":"2026-12-22T10:00:04.000Z","event":"command","name":"PRG_TD_MPL10_G","result":"ack"}
{"t":"2026-12-22T10:00:04.100Z","event":"trim_write","item":"PL10 GAIN GSM","value":"200","result":"ack"}
{"t":"2026-12-22T10:00:05.000Z","event":"save","result":"ack"}
{"t":"2026-12-22T10:00:06.000Z","event":"end","how":"power-off"}
)");
  // The second line breaks off inside a string, yet the end event after it must still be read:
  // that is where SFA RESPONSE FAIL in the expected line comes from. There is no identity event,
  // so the IMEI column reads unknown.
  write("unknown-20261222T090000.000Z.json",
        "{\"t\":\"2026-12-22T09:00:00.000Z\",\"event\":\"session\",\"mode\":\"normal\"}\n"
        "{\"t\":\"2026-12-22T09:00:0\n"
        "{\"t\":\"2026-12-22T09:00:14.000Z\",\"event\":\"end\",\"how\":\"SFA RESPONSE FAIL\"}\n");
  // Stopped mid-session (no end), with a line that is JSON but no event.
  write("353700000000002-20261222T110000.000Z.jsonl",
        "{\"t\":\"2026-12-22T11:00:00.000Z\",\"event\":\"session\",\"mode\":\"test-set\"}\n"
        "[1,2]\n"
        "{\"t\":\"2026-12-22T11:00:01.000Z\",\"event\":\"identity\",\"imei\":\"35370000000000\\u0002\"}\n"
        "{\"t\":\"2026-12-22T11:00:02.000Z\",\"event\":\"save\",\"result\":\"nak\"}\n");
  // Neither .jsonl nor .json, so it must add no line to the exact output expected below.
  write("notes.txt", "not a record\n");

  std::ostringstream out, err;
  // Damaged lines do not change the status: it stays 0 as long as the directory can be read.
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
  // The whole text is compared, so column widths and spacing count. The control byte that JSON
  // decodes from the third IMEI is printed as the four characters \x02, and a save answered with a
  // NAK reads failed, as distinct from no when nothing was saved.
  EXPECT_EQ(out.str(),
            "2026-12-22T09:00:00.000Z  unknown          normal    commands   0  NAKs  0  time-outs  0  "
            "trims  0  saved no      SFA RESPONSE FAIL\n"
            "2026-12-22T10:00:00.000Z  353700000000001  test-set  commands   3  NAKs  1  time-outs  1  "
            "trims  1  saved yes     power-off\n"
            "2026-12-22T11:00:00.000Z  35370000000000\\x02  test-set  commands   0  NAKs  0  time-outs  0  "
            "trims  0  saved failed  no end (station stopped)\n");
  const std::string e = err.str();
  EXPECT_NE(e.find("unknown-20261222T090000.000Z.json:2: damaged line skipped (not JSON)"), std::string::npos) << e;
  EXPECT_NE(e.find("353700000000002-20261222T110000.000Z.jsonl:2: damaged line skipped"), std::string::npos) << e;
}

// A plan's session of the first form and the same of schema 2 (numbers,
// not-run, the verdict's added fields) summarise alike; the form is told.
TEST_F(SummaryTest, RecordsOfBothFormsAreRead) {
  const std::string older =
      R"({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1.0.0","bench":"b","device":"simulated","mode":"test-set"}
{"t":"2026-12-22T10:00:01.000Z","event":"identity","imei":"353700000000001"}
{"t":"2026-12-22T10:00:02.000Z","event":"step","number":1,"name":"RSSI","kind":"measure","value":"-120.0 dBm","limits":"-100.0 .. -70.0 dBm","verdict":"fail"}
{"t":"2026-12-22T10:00:03.000Z","event":"step","number":2,"name":"LCD","kind":"operator","value":"","verdict":"not run"}
{"t":"2026-12-22T10:00:04.000Z","event":"verdict","plan":"p","verdict":"fail","status":4,"first_failed":"RSSI"}
{"t":"2026-12-22T10:00:05.000Z","event":"end","how":"power-off"}
)";
  const std::string newer =
      R"({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1.0.0","bench":"b","device":"simulated","mode":"test-set","schema":2,"id":"0f8e2a4c-1b2d-4e5f-9a0b-1c2d3e4f5a6b","job":"run"}
{"t":"2026-12-22T10:00:00.000Z","event":"plan","name":"p","file":"p.toml","sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","steps":2}
{"t":"2026-12-22T10:00:01.000Z","event":"identity","imei":"353700000000001"}
{"t":"2026-12-22T10:00:02.000Z","event":"step","number":1,"name":"RSSI","kind":"measure","verdict":"fail","value_text":"-120.0 dBm","limits_text":"-100.0 .. -70.0 dBm","value":-120.0,"unit":"dBm","low":-100.0,"high":-70.0,"raw":"14","attempt":1,"ms":5}
{"t":"2026-12-22T10:00:03.000Z","event":"step","number":2,"name":"LCD","kind":"operator","verdict":"not-run","value_text":"","attempt":1,"ms":0}
{"t":"2026-12-22T10:00:04.000Z","event":"verdict","plan":"p","verdict":"fail","status":4,"first_failed":"RSSI","first_fail":"RSSI","first_error":"","counts":{"pass":0,"fail":1,"error":0,"not-run":1}}
{"t":"2026-12-22T10:00:05.000Z","event":"end","how":"power-off"}
)";
  std::ostringstream err;
  std::istringstream a(older), b(newer);
  const SessionSummary s1 = summarize(a, "older.jsonl", err);
  const SessionSummary s2 = summarize(b, "newer.jsonl", err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(s1.schema, 1);
  EXPECT_EQ(s2.schema, 2);
  EXPECT_EQ(summary_line(s1), summary_line(s2));
  EXPECT_EQ(summary_line(s2),
            "2026-12-22T10:00:00.000Z  353700000000001  test-set  commands   0  NAKs  0  time-outs  0  trims  0  "
            "saved no      power-off  plan FAIL at RSSI\n");
}

// Files in the order of the times in their names (whatever the order of the
// directory and of the first lines), the folded form of a continuous
// measurement counted, a record cut at its size limit said so.
TEST_F(SummaryTest, FilesAreTakenInTheOrderOfTheTimesInTheirNames) {
  const std::string end = "{\"t\":\"x\",\"event\":\"end\",\"how\":\"power-off\"}\n";
  // The session's time is a bare letter that serves as a label in the output. As it is not a time,
  // the expected order has to come from the file names.
  const auto session = [&](const char* t, const char* imei) {
    return std::string("{\"t\":\"") + t + "\",\"event\":\"session\",\"mode\":\"test-set\"}\n" +
           "{\"t\":\"x\",\"event\":\"identity\",\"imei\":\"" + imei + "\"}\n";
  };
  // The suffix counts as a number: none, then 2, then 10. A plain text comparison from the time
  // onwards would put -10 before -2, and both before the name without a suffix.
  write("3537B-20261222T100000.000Z-2.jsonl", session("B", "3537B") + end);
  write("3537C-20261222T100000.000Z-10.jsonl", session("C", "3537C") + end);
  write("3537A-20261222T100000.000Z.jsonl", session("A", "3537A") + end);
  write("3537D-20261223T080000.000Z.json", session("D", "3537D") + end);  // an older record's name
  // The earliest time under the last letter, so sorting by whole names would fail. The folded
  // event brings 384 commands (380 readings, 3 NAKs, 1 time-out) and SET_PL5 one more, which makes
  // 385; the single measurement event adds none.
  write("3537Z-20261221T235959.999Z.jsonl",
        session("Z", "3537Z") +
            R"J({"t":"x","event":"measurement","item":"RSSI (dBm)","unit":"dBm","count":380,"first":-88.0,)J"
            R"J("last":-87.5,"min":-89.0,"max":-86.5,"mean":-87.81,"commands":384,"naks":3,"time_outs":1})J"
            "\n"
            R"J({"t":"x","event":"measurement","item":"RSSI (dBm)","value":"-62.0","unit":"dBm"})J"
            "\n"
            R"({"t":"x","event":"command","name":"SET_PL5","result":"ack"})"
            "\n"
            R"({"t":"x","event":"truncated","limit_bytes":4194304})"
            "\n" +
            end);
  // A name with no time in it is still summarized, after the dated ones.
  write("no-time.jsonl", session("N", "none") + end);
  std::ostringstream out, err;
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
  EXPECT_EQ(err.str(), "");
  std::istringstream lines(out.str());
  std::vector<std::string> order;
  // The time column is 24 characters wide and two blanks follow it, so the IMEI starts at offset
  // 26. Five characters are taken, which is why "none" is expected with a blank after it.
  for (std::string l; std::getline(lines, l);) order.push_back(l.substr(0, 1) + " " + l.substr(26, 5));
  EXPECT_EQ(order, (std::vector<std::string>{"Z 3537Z", "A 3537A", "B 3537B", "C 3537C", "D 3537D", "N none "}));
  EXPECT_NE(out.str().find("commands 385  NAKs  3  time-outs  1  trims  0  saved no      power-off (record cut at its "
                           "size limit)\n"),
            std::string::npos)
      << out.str();
}

// Only plain files are read: a link (to a record outside, or to a system
// file) and a FIFO named like records are told and skipped, and nothing
// waits on the FIFO.
TEST_F(SummaryTest, LinksAndOtherFilesAreSkippedAndTold) {
  const std::filesystem::path outside = testing::fresh_test_dir("kr7q-summary-outside");
  // The mode is a marker: if it turns up in the output, the link was followed.
  std::ofstream(outside / "a.jsonl") << R"({"t":"T","event":"session","mode":"secret"})" << "\n";
  std::filesystem::create_symlink(outside / "a.jsonl", dir_ / "3537-20261222T100000.000Z.jsonl");
  std::filesystem::create_symlink("/etc/hostname", dir_ / "3538-20261222T100000.000Z.json");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "3539-20261222T100000.000Z.jsonl").c_str(), 0644), 0);
  std::filesystem::create_directory(dir_ / "3540-20261222T100000.000Z.jsonl");
  write("3541-20261222T100000.000Z.jsonl", "{\"t\":\"T\",\"event\":\"session\",\"mode\":\"normal\"}\n");
  std::ostringstream out, err;
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
  EXPECT_EQ(out.str().find("secret"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("normal"), std::string::npos) << out.str();
  const std::string shown = out.str();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
  const std::string e = err.str();
  const struct {
    const char* name;
    const char* why;
  } told[] = {{"3537-20261222T100000.000Z.jsonl", "symbolic link"},
              {"3538-20261222T100000.000Z.json", "symbolic link"},
              {"3539-20261222T100000.000Z.jsonl", "FIFO"},
              {"3540-20261222T100000.000Z.jsonl", "directory"}};
  std::istringstream lines(e);
  std::vector<std::string> skipped;
  for (std::string l; std::getline(lines, l);) skipped.push_back(l);
  // Exactly one message for each skipped entry, in name order; the loop below pairs them by index.
  ASSERT_EQ(skipped.size(), std::size(told)) << e;
  for (size_t i = 0; i < std::size(told); ++i) {
    EXPECT_NE(skipped[i].find(std::string(told[i].name) + ": "), std::string::npos) << skipped[i];
    EXPECT_NE(skipped[i].find(told[i].why), std::string::npos) << skipped[i];
    // The ending ", skipped" is 9 characters long.
    EXPECT_EQ(skipped[i].substr(skipped[i].size() - 9), ", skipped") << skipped[i];
  }
  // TearDown removes dir_ only, so the second directory is removed here.
  std::filesystem::remove_all(outside);
}

// A line longer than any record line is damaged and skipped unseen, however
// it is cut into blocks; the lines around it, and a last line without its
// line feed, are read.
TEST_F(SummaryTest, AnOverlongLineIsDamagedWithoutBeingRead) {
  const std::string head = "{\"t\":\"T\",\"event\":\"session\",\"mode\":\"normal\"}\n";
  // No line feed at the end, so finish has to take what is left in the reader as a line.
  const std::string tail = "{\"t\":\"U\",\"event\":\"end\",\"how\":\"power-off\"}";
  for (const size_t block : {size_t{1} << 20, size_t{4096}, size_t{7}}) {
    // The limit itself is still allowed: a line of exactly kMaxLine goes to the parser and fails
    // as JSON, while one character more is refused for its length.
    for (const size_t length : {SessionReader::kMaxLine, SessionReader::kMaxLine + 1, 3 * SessionReader::kMaxLine}) {
      const std::string text = head + std::string(length, '[') + "\n" + tail;
      std::ostringstream err;
      SessionReader reader("f.jsonl", err);
      for (size_t at = 0; at < text.size(); at += block) reader.feed(text.data() + at, std::min(block, text.size() - at));
      const SessionSummary s = reader.finish();
      EXPECT_EQ(s.mode, "normal");
      EXPECT_EQ(s.ended, "power-off") << block << " " << length;
      const char* why = length > SessionReader::kMaxLine ? "f.jsonl:2: damaged line skipped (longer than 1 MB)\n"
                                                          : "f.jsonl:2: damaged line skipped (not JSON)\n";
      // An exact match, so a line spread over many blocks is reported once, and under its own
      // number, 2.
      EXPECT_EQ(err.str(), why) << block << " " << length;
    }
  }
}

// A test plan's session ends its line with the verdict and the step it
// failed at (or erred at, for ERROR); a plan cut short before its verdict
// still names the first step that did not pass.
TEST(SummaryPlanTest, TheVerdictAndTheFirstFailedStep) {
  const std::string session = "{\"t\":\"2026-12-22T10:00:00.000Z\",\"event\":\"session\",\"mode\":\"test-set\"}\n";
  const auto step = [](const char* name, const char* verdict) {
    return std::string("{\"t\":\"2026-12-22T10:00:01.000Z\",\"event\":\"step\",\"name\":\"") + name +
           "\",\"verdict\":\"" + verdict + "\"}\n";
  };
  const std::string pass = "{\"t\":\"2026-12-22T10:00:02.000Z\",\"event\":\"verdict\",\"verdict\":\"pass\"}\n";
  const std::string fail =
      "{\"t\":\"2026-12-22T10:00:02.000Z\",\"event\":\"verdict\",\"verdict\":\"fail\",\"first_failed\":\"RSSI\"}\n";
  const std::pair<std::string, std::string> table[] = {
      {"", "power-off\n"},  // a screen session: no plan, the line as before
      {step("identity", "pass") + pass, "power-off  plan PASS\n"},
      {step("identity", "pass") + step("RSSI", "fail") + step("ADC", "fail") + fail, "power-off  plan FAIL at RSSI\n"},
      {step("identity", "pass") + step("power level", "error"), "no end (station stopped)  plan NO VERDICT at power level\n"},
      // ERROR wins over an earlier FAIL, and is told at the step that erred.
      {step("RSSI", "fail") + step("power level", "error") +
           "{\"t\":\"x\",\"event\":\"verdict\",\"verdict\":\"error\",\"first_failed\":\"RSSI\"}\n",
       "power-off  plan ERROR at power level\n"},
  };
  for (const auto& [events, tail] : table) {
    SCOPED_TRACE(events);
    const bool ends = tail.find("power-off") != std::string::npos;
    std::istringstream in(session + events +
                          (ends ? "{\"t\":\"2026-12-22T10:00:03.000Z\",\"event\":\"end\",\"how\":\"power-off\"}\n" : ""));
    std::ostringstream err;
    const std::string line = summary_line(summarize(in, "plan.json", err));
    EXPECT_EQ(err.str(), "");
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
}

// How a session ended, from what its file holds: an empty file, a record cut
// off by a full disk (with or without its end) and one that just stops are
// told apart.
TEST(SummaryEndingTest, EmptyCutOffAndStoppedAreToldApart) {
  const std::string session = "{\"t\":\"2026-12-22T10:00:00.000Z\",\"event\":\"session\",\"mode\":\"test-set\"}\n";
  const std::string cut = "{\"t\":\"2026-12-22T10:00:01.000Z\",\"event\":\"cut_off\",\"why\":\"no room\"}\n";
  const std::string end = "{\"t\":\"2026-12-22T10:00:02.000Z\",\"event\":\"end\",\"how\":\"power-off\"}\n";
  const std::pair<std::string, std::string> table[] = {
      {"", "empty"},
      {"\n\n", "empty"},
      {session, "no end (station stopped)"},
      {session + end, "power-off"},
      {session + cut, "cut off by a full disk"},
      {session + cut + end, "power-off (cut off by a full disk)"},
  };
  for (const auto& [text, words] : table) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    std::ostringstream err;
    const SessionSummary s = summarize(in, "a.jsonl", err);
    EXPECT_EQ(ending_words(s), words);
    const std::string line = summary_line(s);
    EXPECT_EQ(line.substr(line.size() - words.size() - 1), words + "\n");
  }
}

// A record's file name with control bytes in it is shown with each as \xNN
// in whatever is said of the file, so it cannot move the terminal's cursor.
TEST_F(SummaryTest, FileNamesAreShownWithControlBytesEscaped) {
  write("35\x1b[31m-20261222T100000.000Z.jsonl", "{\"t\":\"T\",\"event\":\"session\",\"mode\":\"normal\"}\n[1]\n");
  std::filesystem::create_directory(dir_ / "36\x07-20261222T100000.000Z.jsonl");
  std::ostringstream out, err;
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
  const std::string e = err.str();
  EXPECT_EQ(e.find('\x1b'), std::string::npos) << e;
  EXPECT_EQ(e.find('\x07'), std::string::npos) << e;
  EXPECT_NE(e.find("35\\x1B[31m-20261222T100000.000Z.jsonl:2: damaged line skipped"), std::string::npos) << e;
  EXPECT_NE(e.find("36\\x07-20261222T100000.000Z.jsonl: it is a directory"), std::string::npos) << e;
}

// Records of plan runs in both forms, written as the station writes them: a
// unit that failed then passed (RSSI passing on its second attempt the second
// time), a unit whose run ended in ERROR after a FAIL, an older record
// (schema 1: no plan event, no SHA-256, "not run"), and a screen session.
class SummaryTotalsTest : public SummaryTest {
 protected:
  void SetUp() override {
    SummaryTest::SetUp();
    const std::string sha(64, 'a');
    const auto session = [](const char* t, const char* bench, const char* op) {
      return std::string(R"({"t":")") + t + R"(","event":"session","version":"1.0.0","bench":")" + bench +
             R"(","device":"simulated","mode":"test-set","schema":2,"id":"0b7f3c1e-2a4d-4c5e-9f10-1234567890ab","operator":")" +
             op + R"(","job":"run"})" "\n";
    };
    const std::string plan = R"({"t":"x","event":"plan","name":"final test","file":"final.toml","sha256":")" + sha +
                             R"(","steps":2})" "\n";
    const auto identity = [](const char* imei) {
      return std::string(R"({"t":"x","event":"identity","imei":")") + imei + "\"}\n";
    };
    const auto step = [](int n, const char* name, const char* verdict, int attempt) {
      return std::string(R"({"t":"x","event":"step","number":)") + std::to_string(n) + R"(,"name":")" + name +
             R"(","kind":"measure","verdict":")" + verdict + R"(","value_text":"-88.0 dBm","value":-88.0,"attempt":)" +
             std::to_string(attempt) + R"(,"ms":12})" "\n";
    };
    const auto verdict = [](const char* v, const char* fail, const char* error) {
      return std::string(R"({"t":"x","event":"verdict","plan":"final test","verdict":")") + v +
             R"(","status":0,"first_failed":")" + (*fail ? fail : error) + R"(","first_fail":")" + fail +
             R"(","first_error":")" + error + R"(","counts":{"pass":1,"fail":1,"error":0,"not-run":0}})" "\n";
    };
    const std::string end = R"({"t":"x","event":"end","how":"power-off"})" "\n";
    write("490000000000001-20261222T090000.000Z.jsonl",
          session("2026-12-22T09:00:00.000Z", "bench-A", "ann") + plan + identity("490000000000001") +
              step(1, "RSSI", "fail", 1) + step(2, "battery", "pass", 1) + verdict("fail", "RSSI", "") + end);
    write("490000000000001-20261222T100000.000Z.jsonl",
          session("2026-12-22T10:00:00.000Z", "bench-A", "ann") + plan + identity("490000000000001") +
              step(1, "RSSI", "fail", 1) + step(1, "RSSI", "pass", 2) + step(2, "battery", "pass", 1) +
              verdict("pass", "", "") + end);
    write("490000000000002-20261223T080000.000Z.jsonl",
          session("2026-12-23T08:00:00.000Z", "bench-B", "bob") + plan + identity("490000000000002") +
              step(1, "RSSI", "fail", 1) + step(2, "battery", "error", 1) + verdict("error", "RSSI", "battery") + end);
    write("490000000000003-20261223T090000.000Z.jsonl",
          R"({"t":"2026-12-23T09:00:00.000Z","event":"session","version":"0.9.0","bench":"bench-B","device":"simulated","mode":"test-set"})" "\n"
          R"({"t":"x","event":"identity","imei":"490000000000003"})" "\n"
          R"({"t":"x","event":"step","number":1,"name":"RSSI","kind":"measure","value":"-88.0 dBm","verdict":"pass"})" "\n"
          R"({"t":"x","event":"step","number":2,"name":"battery","kind":"measure","value":"","verdict":"not run"})" "\n"
          R"({"t":"x","event":"verdict","plan":"final test","verdict":"pass","status":0})" "\n" + end);
    write("490000000000004-20261223T100000.000Z.jsonl",
          session("2026-12-23T10:00:00.000Z", "bench-A", "ann") + identity("490000000000004") + end);
  }

  std::string summary(const SummaryOptions& o, std::string* errors = nullptr) {
    std::ostringstream out, err;
    EXPECT_EQ(print_summary(dir_.string(), out, err, o), 0);
    if (errors) *errors = err.str();
    else EXPECT_EQ(err.str(), "");
    return out.str();
  }
};

// Plan "final test" (this SHA-256): 3 runs of 2 units; first-pass yield 0/2
// (unit 1 failed first, unit 2 erred), final yield 1/2 (unit 1 passed on its
// retest), 1 retest, RSSI passed once only on its second attempt; RSSI failed
// twice, battery erred once. The older record is the plan without a SHA-256:
// 1 run, 1 unit that passed.
TEST_F(SummaryTotalsTest, CsvRowsOfSessionsThenTotals) {
  SummaryOptions o;
  o.format = SummaryFormat::kCsv;
  std::istringstream lines(summary(o));
  std::vector<std::string> rows;
  for (std::string l; std::getline(lines, l);) rows.push_back(l);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].rfind("kind,file,start,imei,mode,bench,operator,session_id,job,schema,commands,naks,time_outs,"
                          "trims,saved,ended,truncated,plan,sha256,verdict,first_fail,first_error,runs,"
                          "unidentified_runs,units,first_pass_units,first_pass_yield,final_pass_units,final_yield,"
                          "retests,passed_on_retry,top1_step,top1_fail,top1_error,",
                          0),
            0u)
      << rows[0];
  const auto columns = [](const std::string& row) { return std::count(row.begin(), row.end(), ',') + 1; };
  for (const std::string& r : rows) EXPECT_EQ(columns(r), columns(rows[0])) << r;
  const std::string sha(64, 'a');
  EXPECT_EQ(rows[3].substr(0, rows[3].find(",,,,,")),
            "session,490000000000002-20261223T080000.000Z.jsonl,2026-12-23T08:00:00.000Z,490000000000002,test-set,"
            "bench-B,bob,0b7f3c1e-2a4d-4c5e-9f10-1234567890ab,run,2,0,0,0,0,no,power-off,no,final test," +
                sha + ",error,RSSI,battery");
  EXPECT_EQ(rows[4].substr(0, rows[4].find(",,,,,")),
            "session,490000000000003-20261223T090000.000Z.jsonl,2026-12-23T09:00:00.000Z,490000000000003,test-set,"
            "bench-B,,,,1,0,0,0,0,no,power-off,no,final test,,pass");
  EXPECT_EQ(rows[5].rfind("session,490000000000004-", 0), 0u);
  EXPECT_EQ(rows[6], "total,,,,,,,,,,,,,,,,,final test," + sha +
                         ",,,,3,0,2,0,0.0000,1,0.5000,1,1,RSSI,2,0,battery,0,1,,,,,,,,,");
  EXPECT_EQ(rows[7], "total,,,,,,,,,,,,,,,,,final test,,,,,1,0,1,1,1.0000,1,1.0000,0,0,,,,,,,,,,,,,,,");
}

// The text form: each plan's line says the step it failed (or erred) at,
// then the totals in words; JSON: one object a line with its kind.
TEST_F(SummaryTotalsTest, TextAndJsonForms) {
  const std::string text = summary({});
  for (const char* tail : {"power-off  plan FAIL at RSSI\n", "power-off  plan PASS\n", "power-off  plan ERROR at battery\n"})
    EXPECT_NE(text.find(tail), std::string::npos) << tail << text;
  EXPECT_NE(text.find("\ntotals of the plan runs:\nplan final test  sha256 aaaaaaaaaaaa  runs 3\n"
                      "  units 2  first-pass yield 0.0% (0/2)  final yield 50.0% (1/2)  retests 1  steps passed only "
                      "on a retry 1\n"
                      "  most failing steps: 1 RSSI  FAIL 2  ERROR 0\n"
                      "                      2 battery  FAIL 0  ERROR 1\n"
                      "plan final test  sha256 unknown  runs 1\n"),
            std::string::npos)
      << text;

  SummaryOptions o;
  o.format = SummaryFormat::kJson;
  std::istringstream lines(summary(o));
  std::vector<nlohmann::json> objects;
  for (std::string l; std::getline(lines, l);) objects.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(objects.size(), 7u);
  EXPECT_EQ(objects[0]["kind"], "session");
  EXPECT_EQ(objects[0]["operator"], "ann");
  EXPECT_EQ(objects[2]["first_error"], "battery");
  EXPECT_EQ(objects[3].count("sha256"), 0u) << "an older record gives none";
  EXPECT_EQ(objects[5]["kind"], "total");
  EXPECT_EQ(objects[5]["units"], 2);
  EXPECT_EQ(objects[5]["final_yield"], 0.5);
  EXPECT_EQ(objects[5]["top_failing"][1], (nlohmann::json{{"number", 2}, {"step", "battery"}, {"fail", 0}, {"error", 1}}));
}

// Each filter takes its sessions, and the totals count only those.
TEST_F(SummaryTotalsTest, FiltersTakeTheirSessions) {
  const auto at = [](const char* stamp) { return *parse_stamp(stamp); };
  const struct {
    const char* what;
    SessionFilter filter;
    std::vector<std::string> starts;  // hours of the sessions taken
  } table[] = {
      {"since", {at("2026-12-23T08:00:00.000Z"), {}, {}, {}, {}, {}}, {"23T08", "23T09", "23T10"}},
      {"until", {{}, at("2026-12-22T23:59:59.999Z"), {}, {}, {}, {}}, {"22T09", "22T10"}},
      {"both", {at("2026-12-22T09:30+00:00"), at("2026-12-23T09:00:00Z"), {}, {}, {}, {}}, {"22T10", "23T08", "23T09"}},
      {"plan", {{}, {}, "final test", {}, {}, {}}, {"22T09", "22T10", "23T08", "23T09"}},
      {"bench", {{}, {}, {}, "bench-B", {}, {}}, {"23T08", "23T09"}},
      {"imei", {{}, {}, {}, {}, "490000000000001", {}}, {"22T09", "22T10"}},
      {"operator", {{}, {}, {}, {}, {}, "bob"}, {"23T08"}},
      {"plan and bench", {{}, {}, "final test", "bench-A", {}, {}}, {"22T09", "22T10"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    SummaryOptions o;
    o.format = SummaryFormat::kJson;
    o.filter = row.filter;
    std::istringstream lines(summary(o));
    std::vector<std::string> starts;
    int64_t runs = 0;
    for (std::string l; std::getline(lines, l);) {
      const nlohmann::json j = nlohmann::json::parse(l);
      if (j["kind"] == "session") starts.push_back(j["start"].get<std::string>().substr(8, 5));
      else runs += j["runs"].get<int64_t>();
    }
    EXPECT_EQ(starts, row.starts);
    EXPECT_LE(runs, static_cast<int64_t>(row.starts.size()));
  }
  std::string err;
  SummaryOptions none;
  none.filter.imei = "000";
  EXPECT_EQ(summary(none, &err), "");
  EXPECT_NE(err.find("passes the filters"), std::string::npos) << err;
}

// --since and --until: a local day from its first to its last millisecond,
// or a time with its zone; anything else refused with what is wanted.
TEST(SummaryFilterTimeTest, DaysAndTimes) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "CET-1", 1);  // one hour east of UTC all year: no zone files needed
  ::tzset();
  const struct {
    const char* text;
    bool until;
    const char* expected;  // utc_stamp of the moment; "" refused
  } table[] = {
      {"2026-12-23", false, "2026-12-22T23:00:00.000Z"},
      {"2026-12-23", true, "2026-12-23T22:59:59.999Z"},
      {"2026-12-31", true, "2026-12-31T22:59:59.999Z"},
      {"2026-12-23T14:00Z", false, "2026-12-23T14:00:00.000Z"},
      {"2026-12-23T14:00:00.5+01:00", true, "2026-12-23T13:00:00.500Z"},
      {"2026-12-23 14:00:00-0230", false, "2026-12-23T16:30:00.000Z"},
      {"2024-02-29T00:00Z", false, "2024-02-29T00:00:00.000Z"},
      {"2026-12-23T14:00", false, ""},  // no zone
      {"2026-02-29", false, ""},
      {"2026-13-01", false, ""},
      {"23.12.2026", false, ""},
      {"2026-12-23T25:00Z", false, ""},
      {"2026-12-23T14:00Zjunk", false, ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    int64_t ms = 0;
    std::string error;
    const bool ok = parse_filter_time(row.text, row.until, &ms, &error);
    EXPECT_EQ(ok, *row.expected != '\0') << error;
    if (ok) {
      EXPECT_EQ(utc_stamp(ms), row.expected);
    } else {
      EXPECT_NE(error.find("a time with its zone"), std::string::npos) << error;
    }
  }
  if (old_tz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Status 2 sets this apart from damaged lines and skipped files, which leave the status at 0.
TEST_F(SummaryTest, AMissingDirectoryIsAnError) {
  std::ostringstream out, err;
  EXPECT_EQ(print_summary((dir_ / "missing").string(), out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("cannot read the records directory"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kr7q

// --summary DIR: one line per session file, oldest first, damaged lines
// reported with file and line and skipped.
#include "record/summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_dir.h"

namespace kr7q {
namespace {

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-summary"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(SummaryTest, OneLinePerSessionOldestFirstWithDamagedLinesReported) {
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
  write("notes.txt", "not a record\n");

  std::ostringstream out, err;
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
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
  const auto session = [&](const char* t, const char* imei) {
    return std::string("{\"t\":\"") + t + "\",\"event\":\"session\",\"mode\":\"test-set\"}\n" +
           "{\"t\":\"x\",\"event\":\"identity\",\"imei\":\"" + imei + "\"}\n";
  };
  write("3537B-20261222T100000.000Z-2.jsonl", session("B", "3537B") + end);
  write("3537C-20261222T100000.000Z-10.jsonl", session("C", "3537C") + end);
  write("3537A-20261222T100000.000Z.jsonl", session("A", "3537A") + end);
  write("3537D-20261223T080000.000Z.json", session("D", "3537D") + end);  // an older record's name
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
  write("no-time.jsonl", session("N", "none") + end);
  std::ostringstream out, err;
  EXPECT_EQ(print_summary(dir_.string(), out, err), 0);
  EXPECT_EQ(err.str(), "");
  std::istringstream lines(out.str());
  std::vector<std::string> order;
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
  std::ofstream(outside / "a.jsonl") << R"({"t":"T","event":"session","mode":"secret"})" << "\n";
  std::filesystem::create_symlink(outside / "a.jsonl", dir_ / "3537-20261222T100000.000Z.jsonl");
  std::filesystem::create_symlink("/etc/hostname", dir_ / "3538-20261222T100000.000Z.json");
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
  ASSERT_EQ(skipped.size(), std::size(told)) << e;
  for (size_t i = 0; i < std::size(told); ++i) {
    EXPECT_NE(skipped[i].find(std::string(told[i].name) + ": "), std::string::npos) << skipped[i];
    EXPECT_NE(skipped[i].find(told[i].why), std::string::npos) << skipped[i];
    EXPECT_EQ(skipped[i].substr(skipped[i].size() - 9), ", skipped") << skipped[i];
  }
  std::filesystem::remove_all(outside);
}

// A line longer than any record line is damaged and skipped unseen, however
// it is cut into blocks; the lines around it, and a last line without its
// line feed, are read.
TEST_F(SummaryTest, AnOverlongLineIsDamagedWithoutBeingRead) {
  const std::string head = "{\"t\":\"T\",\"event\":\"session\",\"mode\":\"normal\"}\n";
  const std::string tail = "{\"t\":\"U\",\"event\":\"end\",\"how\":\"power-off\"}";
  for (const size_t block : {size_t{1} << 20, size_t{4096}, size_t{7}}) {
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
      EXPECT_EQ(err.str(), why) << block << " " << length;
    }
  }
}

// A test plan's session ends its line with the verdict and the first step
// that failed; a plan cut short before its verdict still names that step.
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

TEST_F(SummaryTest, AMissingDirectoryIsAnError) {
  std::ostringstream out, err;
  EXPECT_EQ(print_summary((dir_ / "missing").string(), out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("cannot read the records directory"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kr7q

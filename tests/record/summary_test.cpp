// --summary DIR: one line per session file, oldest first, damaged lines
// reported with file and line and skipped.
#include "record/summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  write("353700000000001-20261222T100000.000Z.json",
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
  write("353700000000002-20261222T110000.000Z.json",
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
  EXPECT_NE(e.find("353700000000002-20261222T110000.000Z.json:2: damaged line skipped"), std::string::npos) << e;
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

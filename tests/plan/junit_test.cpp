// The JUnit XML of a run, as a CI server reads it: parsed by xmllint, every
// element and count looked at.
#include "plan/junit.h"

#include <cstdio>

#include "plan_fixture.h"

namespace kr7q::testing {
namespace {

class JunitTest : public PlanFixture {
 protected:
  // Runs plan on dev, keeping the report.
  RunReport run_report(sim::SimDevices& dev, const Plan& p) {
    std::ostringstream out, err;
    JobPlatform platform{clock_, env_, dev, 1, dir_.string(), nullptr};
    PlanHandset h(platform, out, err, false);
    RunReport r;
    run_plan(p, h, nullptr, out, err, &r);
    return r;
  }
  // What xmllint finds for an XPath expression in file; "refused" when it
  // does not take the file as well-formed XML.
  static std::string xpath(const std::string& file, const std::string& expr) {
    const std::string cmd = "xmllint --noout '" + file + "' 2>&1 && xmllint --xpath '" + expr + "' '" + file + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string got;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    if (!got.empty() && got.back() == '\n') got.pop_back();  // the line feed xmllint puts after a result
    return ::pclose(p) == 0 ? got : "refused: " + got;
  }
  const JunitInfo info_{"KR7Q <final> & \"test\"", "final.toml", std::string(64, 'c'), "bench-7", "ann", "1.0.0"};
};

// Each step one testcase: a pass empty, FAIL a failure and ERROR an error
// with the value and the limits, NOT RUN skipped, a retried step with its
// attempts in system-out; the suite's counts and properties.
TEST_F(JunitTest, OneTestcasePerStepWithItsOutcome) {
  sim::SimDevices& dev = handset();
  dev.profile().nak["SET_PL5"] = 0x01;
  dev.profile().no_answer.insert("SET_PL7");
  FaultFor fault(clock_, dev, 0x72, 1, [&dev] { dev.profile().nak.clear(); });
  const Plan p = plan(
      "[[step]]\ntype = \"measure\"\nname = \"RSSI\"\nmeasure = \"rssi\"\nmin = -100\n"
      "[[step]]\ntype = \"send\"\nname = \"power <5>\"\ncommand = \"SET_PL5\"\nretries = 1\n"
      "[[step]]\ntype = \"measure\"\nname = \"RSSI high\"\nmeasure = \"rssi\"\nmax = -100\n"
      "[[step]]\ntype = \"send\"\nname = \"power 7\"\ncommand = \"SET_PL7\"\nstop-on-fail = true\n"
      "[[step]]\ntype = \"pause\"\nname = \"settle\"\nms = 10\n");
  const RunReport r = run_report(dev, p);
  ASSERT_EQ(r.steps.size(), 5u);
  std::string file, error;
  ASSERT_TRUE(write_junit(path("junit-{imei}.xml"), r, info_, &file, &error)) << error;
  EXPECT_EQ(file, path("junit-490154203237518.xml"));

  const struct {
    const char* expr;
    const char* expected;
  } table[] = {
      {"count(/testsuites/testsuite)", "1"},
      {"string(/testsuites/testsuite/@name)", "KR7Q <final> & \"test\""},
      {"string(//testsuite/@tests)", "5"},
      {"string(//testsuite/@failures)", "1"},
      {"string(//testsuite/@errors)", "1"},
      {"string(//testsuite/@skipped)", "1"},
      {"string(//testsuite/@hostname)", "bench-7"},
      {"string(//property[@name=\"imei\"]/@value)", "490154203237518"},
      {"string(//property[@name=\"bench\"]/@value)", "bench-7"},
      {"string(//property[@name=\"operator\"]/@value)", "ann"},
      {"string(//property[@name=\"plan_sha256\"]/@value)", "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
      {"string(//property[@name=\"station_version\"]/@value)", "1.0.0"},
      {"string(//property[@name=\"verdict\"]/@value)", "error"},
      {"count(//testcase)", "5"},
      {"string(//testcase[1]/@name)", "RSSI"},
      {"count(//testcase[1]/*)", "0"},
      {"string(//testcase[2]/@name)", "power <5>"},
      {"count(//testcase[2]/failure | //testcase[2]/error)", "0"},
      {"string(//testcase[3]/failure/@type)", "FAIL"},
      {"string(//testcase[4]/error/@type)", "ERROR"},
      {"string(//testcase[4]/error/@message)", "value TIME OUT, limits ACK: no answer from the handset"},
      {"string(//testcase[5]/@name)", "settle"},
      {"string(//testcase[5]/skipped/@message)", "not run: an earlier step did not pass (stop-on-fail)"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.expr);
    EXPECT_EQ(xpath(file, row.expr), row.expected);
  }
  const std::string failure = xpath(file, "string(//testcase[3]/failure/@message)");
  EXPECT_NE(failure.find(" dBm, limits <= -100.0 dBm"), std::string::npos) << failure;
  const std::string attempts = xpath(file, "string(//testcase[2]/system-out)");
  EXPECT_EQ(attempts.rfind("attempt 1: FAIL, value NAK 01:DATA OUT OF RANGE, limits ACK\nattempt 2: PASS, value ACK", 0), 0u)
      << attempts;
  // Every testcase has its time, in seconds; the suite's covers them.
  EXPECT_EQ(xpath(file, "count(//testcase[not(@time)])"), "0");
  EXPECT_NE(xpath(file, "string(//testcase[4]/@time)"), "0.000") << "a time-out takes its time";
}

// A power-up that failed is one testcase with an error; the steps are skipped.
TEST_F(JunitTest, AFailedPowerUpIsOneErrorTheStepsSkipped) {
  sim::Profile silent;
  silent.startup = sim::Startup::kSilent;
  const RunReport r = run_report(handset(silent), plan("[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\n"));
  std::string file, error;
  ASSERT_TRUE(write_junit(path("{imei}-{time}.xml"), r, info_, &file, &error)) << error;
  EXPECT_EQ(file.rfind(path("unknown-2"), 0), 0u) << file;
  EXPECT_EQ(xpath(file, "string(//testcase[1]/@name)"), "power-up");
  EXPECT_EQ(xpath(file, "string(//testcase[1]/error/@message)"), "power-up failed: SFA RESPONSE FAIL");
  EXPECT_EQ(xpath(file, "string(//testcase[2]/skipped/@message)"), "not run: the handset did not power up");
  EXPECT_EQ(xpath(file, "string(//testsuite/@errors)"), "1");
  EXPECT_EQ(xpath(file, "count(//property[@name=\"imei\"])"), "0");
}

// Texts XML cannot hold as they are (control bytes, bytes that are no
// UTF-8) are written as \xNN; the file replaces one that was there, whole.
TEST_F(JunitTest, ControlBytesAreWrittenAsTextAndAnOldFileIsReplaced) {
  RunReport r;
  r.verdict = "fail";
  r.steps.push_back({1, "bell\x07 \xC3\xA9t\xE9", "measure", {{"fail", "\x01 dBm", "", "", 5}}});
  write("old.xml", "old");
  std::string file, error;
  ASSERT_TRUE(write_junit(path("old.xml"), r, info_, &file, &error)) << error;
  EXPECT_EQ(xpath(file, "string(//testcase/@name)"), "bell\\x07 \xC3\xA9t\\xE9");
  EXPECT_EQ(xpath(file, "string(//testcase/failure/@message)"), "value \\x01 dBm");
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("old.xml."), std::string::npos) << "a temporary file left";
}

TEST_F(JunitTest, APlaceThatCannotTakeTheReportIsRefusedFirst) {
  std::string error;
  EXPECT_TRUE(junit_target_ok(path("{imei}.xml"), &error)) << error;
  EXPECT_TRUE(junit_target_ok("report.xml", &error)) << error;
  EXPECT_FALSE(junit_target_ok(path("none/report.xml"), &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(junit_target_ok(path("{serial}.xml"), &error));
  EXPECT_NE(error.find("unknown field {serial}"), std::string::npos) << error;
}

}  // namespace
}  // namespace kr7q::testing

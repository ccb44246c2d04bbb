// Plans run on the simulated handset: one line per step and a verdict, the
// strongest exit status, one trim save only after trim writes, and the
// handset off on every way out.
#include <algorithm>
#include <cstring>
#include <functional>

#include "plan_fixture.h"
#include "record/summary.h"
#include "support/call_at.h"
#include "support/record_events.h"

namespace kr7q::testing {
namespace {

using PlanRunTest = PlanFixture;

// Takes a plan from its text to its outcome on a simulated handset and checks what came out. The
// fixture's plan() checks the text first and fails the test on a problem; run() then executes it
// with captured output and returns status, out and err as a PlanRun. Tests compare those with the
// frames the handset received, so a printed claim such as a save is backed by what was sent.
// Handsets share the fixture's clock, which lets a test place a signal at a chosen moment of a
// run. Recording has to be started before the run whose events are wanted.
std::string example(const char* name) { return file_text(std::filesystem::path(KR7Q_SOURCE_DIR) / "plans" / name); }

// The example plan passes on a good handset; its record holds one step event
// a step and the verdict, and the summary shows it.
TEST_F(PlanRunTest, TheExamplePlanPassesWithItsRecord) {
  Records records(clock_);
  std::filesystem::create_directory(dir_ / "records");
  record_into(records, dir_ / "records");
  sim::SimDevices& dev = handset();
  const PlanRun r = run(dev, plan(example("bench-check.toml")), nullptr, &records);
  EXPECT_EQ(r.status, kPlanPass) << r.out << r.err;
  EXPECT_EQ(r.verdict(), "verdict: PASS (12 steps passed)");
  const std::vector<std::string> lines = r.lines();
  ASSERT_EQ(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[2], " 3  EPROM checksum            1FA0                    = 1FA0                  PASS");
  EXPECT_EQ(lines[11].substr(lines[11].size() - 4), "PASS");
  EXPECT_NE(lines[11].find("pass (default)"), std::string::npos) << lines[11];
  EXPECT_EQ(frames_with_id(dev, 0xAE), 0) << "nothing written, nothing saved";
  expect_off(dev);

  std::vector<nlohmann::json> all, steps, verdicts;
  std::string file;
  for (const auto& f : std::filesystem::directory_iterator(dir_ / "records")) {
    file = f.path().string();
    for (const auto& e : record_events(f.path())) {
      all.push_back(e);
      if (e["event"] == "step") steps.push_back(e);
      if (e["event"] == "verdict") verdicts.push_back(e);
    }
  }
  // Which plan, which version of it, and which run.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0]["job"], "run");
  EXPECT_EQ(all[0]["schema"], 2);
  EXPECT_EQ(all[1]["event"], "plan");
  EXPECT_EQ(all[1]["name"], "KR7Q bench check");
  EXPECT_EQ(all[1]["file"], "plan.toml");
  EXPECT_EQ(all[1]["sha256"], sha256_hex(example("bench-check.toml")));
  EXPECT_EQ(all[1]["steps"], 12);
  ASSERT_EQ(steps.size(), 12u);
  // Each reading as data beside its text: {step, value, unit, low, high, equals}.
  const nlohmann::json null;
  struct Row {
    size_t step;
    nlohmann::json value;
    const char* unit;
    nlohmann::json low, high, equals;
  };
  const Row rows[] = {
      {0, steps[0]["value"].is_string() ? steps[0]["value"] : nlohmann::json(), "", null, null, null},
      {1, -88.0, "dBm", -100.0, -70.0, null},
      {2, 0x1FA0, "", null, null, 0x1FA0},
      {3, 1, "", null, null, 1},
      {4, 3721, "counts", 3600, 3800, null},
      {7, 62, "", null, null, 62},
      {11, "pass", "", null, null, "pass"},
  };
  for (const Row& r : rows) {
    const nlohmann::json& e = steps[r.step];
    SCOPED_TRACE(e.dump());
    EXPECT_EQ(e.value("value", null), r.value);
    EXPECT_EQ(e.value("unit", ""), r.unit);
    EXPECT_EQ(e.value("low", null), r.low);
    EXPECT_EQ(e.value("high", null), r.high);
    EXPECT_EQ(e.value("equals", null), r.equals);
    EXPECT_EQ(e["attempt"], 1);
    EXPECT_TRUE(e["ms"].is_number_integer());
  }
  EXPECT_EQ(steps[1]["name"], "RSSI");
  EXPECT_EQ(steps[1]["kind"], "measure");
  EXPECT_EQ(steps[1]["value_text"], "-88.0 dBm");
  EXPECT_EQ(steps[1]["limits_text"], "-100.0 .. -70.0 dBm");
  EXPECT_EQ(steps[1]["verdict"], "pass");
  EXPECT_EQ(steps[2]["value_text"], "1FA0");
  EXPECT_FALSE(steps[2].value("raw", "").empty());
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0]["verdict"], "pass");
  EXPECT_EQ(verdicts[0]["status"], 0);
  EXPECT_EQ(verdicts[0]["plan"], "KR7Q bench check");
  EXPECT_EQ(verdicts[0]["first_fail"], "");
  EXPECT_EQ(verdicts[0]["first_error"], "");
  EXPECT_EQ(verdicts[0]["counts"], nlohmann::json::parse(R"({"pass":12,"fail":0,"error":0,"not-run":0})"));
  std::ostringstream out, err;
  ASSERT_EQ(print_summary((dir_ / "records").string(), out, err), 0);
  EXPECT_NE(out.str().find("power-off  plan PASS\n"), std::string::npos) << out.str();
}

// The second example stops at its first failure on older software.
TEST_F(PlanRunTest, TheReleaseExampleFailsOnOlderSoftwareAndStops) {
  sim::Profile old;
  // The handset holds the version without separators; the step line shows it split 6, 2, 2 and 6
  // characters, giving KR7Q01/22/11/R0140A.
  old.sw_version = "KR7Q012211R0140A";
  sim::SimDevices& dev = handset(old);
  const PlanRun r = run(dev, plan(example("software-release.toml")));
  EXPECT_EQ(r.status, kPlanFail);
  const std::vector<std::string> lines = r.lines();
  // Steps skipped by the stop still get a line of their own, so three lines appear although one
  // step ran.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_NE(lines[0].find("FAIL  software-version is 'KR7Q01/22/11/R0140A'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("NOT RUN"), std::string::npos);
  EXPECT_NE(lines[2].find("NOT RUN"), std::string::npos);
  EXPECT_EQ(r.verdict(), "verdict: FAIL (first failed: software version)");
  EXPECT_EQ(frames_with_id(dev, 0x95), 0) << "no checksum read after the stop";
  expect_off(dev);

  // The same plan on a handset with the default profile passes, so the failure above comes from
  // the version alone.
  EXPECT_EQ(run(handset(), plan(example("software-release.toml"))).status, kPlanPass);
}

// One step at a time against a handset shaped by a fault: its line's verdict
// and the run's status.
TEST_F(PlanRunTest, EachStepHeldAgainstWhatCameBack) {
  struct Case {
    const char* what;
    void (*shape)(sim::Profile&);
    const char* step;
    const char* value;    // in the step's line
    const char* verdict;  // ends the step's line (before any detail)
    int status;
  };
  const auto good = [](sim::Profile&) {};
  const Case cases[] = {
      {"limit missed", good, "type = \"measure\"\nmeasure = \"rssi\"\nmax = -95\n", "-8", "FAIL", kPlanFail},
      {"limit met", good, "type = \"measure\"\nmeasure = \"adc-charge-current\"\nmin = 210\nmax = 213\n", "21",
       "PASS", kPlanPass},
      {"NAK where ACK is expected", [](sim::Profile& p) { p.nak["SET_PL5"] = 1; },
       "type = \"send\"\ncommand = \"SET_PL5\"\n", "NAK 01:DATA OUT OF ...", "FAIL", kPlanFail},
      {"the NAK expected", [](sim::Profile& p) { p.nak["SET_PL5"] = 1; },
       "type = \"send\"\ncommand = \"SET_PL5\"\nnak = 1\n", "NAK 01:DATA OUT OF ...", "PASS", kPlanPass},
      {"another NAK", [](sim::Profile& p) { p.nak["SET_PL5"] = 2; },
       "type = \"send\"\ncommand = \"SET_PL5\"\nnak = 1\n", "NAK 02", "FAIL", kPlanFail},
      {"ACK where a NAK is expected", good, "type = \"send\"\ncommand = \"SET_PL5\"\nnak = 1\n", "ACK", "FAIL",
       kPlanFail},
      {"the reply expected", good, "type = \"send\"\ncommand = \"GET_CHK_S_00\"\nreply = [0x1F, 0xA0]\n",
       "ACK 1F A0", "PASS", kPlanPass},
      {"another reply", good, "type = \"send\"\ncommand = \"GET_CHK_S_00\"\nreply = [0x1F]\n", "ACK 1F A0", "FAIL",
       kPlanFail},
      {"a measurement refused", [](sim::Profile& p) { p.nak["GET_SIM_STAT"] = 1; },
       "type = \"measure\"\nmeasure = \"sim-status\"\nequals = 1\n", "NAK 01:DATA OUT OF ...", "ERROR",
       kPlanHandset},
      {"time-out", [](sim::Profile& p) { p.no_answer.insert("MEAS_RSSI"); },
       "type = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n", "TIME OUT", "ERROR", kPlanHandset},
      {"a send timed out", [](sim::Profile& p) { p.no_answer.insert("SET_PL5"); },
       "type = \"send\"\ncommand = \"SET_PL5\"\n", "TIME OUT", "ERROR", kPlanHandset},
      {"an answer too short", good,
       "type = \"measure\"\ncommand = \"GET_SIM_STAT\"\noffset = 1\nequals = 1\n", "short answer", "ERROR",
       kPlanHandset},
      {"identity as expected", good,
       "type = \"identify\"\nproduct-number-2 = \"HW 0105 B2\"\nstation-info = { regex = \"^BENCH-\" }\n",
       "HW 0105 B2; BENCH-0...", "PASS", kPlanPass},
      {"product type not read", [](sim::Profile& p) { p.nak["GET_PRD_TYP"] = 2; },
       "type = \"identify\"\nimei = \"490154203237518\"\n", "", "ERROR", kPlanHandset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Profile p;
    c.shape(p);
    sim::SimDevices& dev = handset(p);
    const PlanRun r = run(dev, std::string("[[step]]\n") + c.step);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::vector<std::string> lines = r.lines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // The value in its 22 columns (a longer one cut), the verdict where
    // every step line has it: column 79, so PASS and FAIL line up.
    ASSERT_GE(lines[0].size(), 78u + std::strlen(c.verdict)) << lines[0];
    EXPECT_EQ(lines[0].substr(30, 22).find(c.value), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(76, 2 + std::strlen(c.verdict)), std::string("  ") + c.verdict) << lines[0];
    EXPECT_TRUE(lines[0].size() == 78 + std::strlen(c.verdict) ||
                lines[0].compare(78 + std::strlen(c.verdict), 2, "  ") == 0)
        << lines[0];
    expect_off(dev);
  }
}

// Several outcomes in one plan: the strongest status wins, and without
// stop-on-fail every step still runs.
TEST_F(PlanRunTest, TheStrongestOutcomeGivesTheStatus) {
  sim::Profile p;
  // Just the sim-status step times out; the other two steps still get their answers from the same
  // handset.
  p.no_answer.insert("GET_SIM_STAT");
  // The text ends with a newline and leaves its step table open, so a further key such as
  // stop-on-fail can simply be appended to it.
  const std::string fail = "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmax = -95\n";
  const std::string error = "[[step]]\ntype = \"measure\"\nmeasure = \"sim-status\"\nequals = 1\n";
  const std::string pass = "[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\n";
  const PlanRun r = run(handset(p), fail + error + pass);
  EXPECT_EQ(r.status, kPlanHandset);
  ASSERT_EQ(r.lines().size(), 3u);
  EXPECT_EQ(r.lines()[2].substr(r.lines()[2].size() - 4), "PASS");
  // The two halves of the verdict come from different steps: ERROR is the strongest outcome (step
  // 2, the time-out), while the name is that of the earliest step that did not pass (step 1,
  // rssi).
  EXPECT_EQ(r.verdict(), "verdict: ERROR (first failed: measure rssi)");

  // Stop-on-fail on one step only: the plan ends after it.
  const PlanRun stopped = run(handset(), fail.substr(0, fail.size()) + "stop-on-fail = true\n" + pass + pass);
  EXPECT_EQ(stopped.status, kPlanFail);
  ASSERT_EQ(stopped.lines().size(), 3u);
  // The skipped step would have passed, so NOT RUN here is the effect of the stop and not of the
  // handset.
  EXPECT_NE(stopped.lines()[1].find("NOT RUN"), std::string::npos);
}

// A backup named after the IMEI and the time, a restore of it and a golden
// file of another handset: one SAVE_TRIM_DATA at the end, only when trim data
// were written and verified.
TEST_F(PlanRunTest, TrimStepsAndTheOneSave) {
  sim::SimDevices& dev = handset();
  const std::string backup = "[[step]]\ntype = \"trim-backup\"\nfile = \"" + path("{imei}-{time}.trim") + "\"\n";
  const PlanRun b = run(dev, backup);
  ASSERT_EQ(b.status, kPlanPass) << b.out << b.err;
  const std::string name = "490154203237518-20261222T1000";  // the time of the backup, after the power-up
  std::string file;
  for (const auto& f : std::filesystem::directory_iterator(dir_))
    if (f.path().filename().string().rfind(name, 0) == 0) file = f.path().string();
  ASSERT_FALSE(file.empty()) << b.out;
  // Too long for its column: cut there, whole on the line under the step.
  EXPECT_NE(b.out.find("PASS\n      found: 151 items to " + file + "\n"), std::string::npos) << b.out;
  EXPECT_EQ(frames_with_id(dev, 0xAE), 0) << "a backup writes nothing";

  const std::string restore = "[[step]]\ntype = \"trim-restore\"\nfile = \"" + file + "\"\n";
  const PlanRun r = run(dev, restore + restore);
  EXPECT_EQ(r.status, kPlanPass) << r.out << r.err;
  EXPECT_NE(r.out.find("      found: 151 written, 151 verified, 0 differing (of 151)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("trim data saved: step 1 restore of " + file + ", step 2 restore of " + file + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(frames_with_id(dev, 0xAE), 1) << "two restores, one save";

  // A golden file of another handset: refused unless the step allows it.
  std::string golden = file_text(file);
  golden.replace(golden.find("imei: 490154203237518"), 21, "imei: 353700000000001");
  write("golden.trim", golden);
  sim::SimDevices& other = handset();
  const PlanRun refused = run(other, "[[step]]\ntype = \"trim-restore\"\nfile = \"" + path("golden.trim") + "\"\n");
  EXPECT_EQ(refused.status, kPlanHandset);
  EXPECT_NE(refused.out.find("the backup of IMEI 353700000000001, this handset is IMEI 490154203237518"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(frames_with_id(other, 0xA1), 0) << "nothing written";
  EXPECT_EQ(frames_with_id(other, 0xAE), 0);
  const PlanRun any = run(other, "[[step]]\ntype = \"trim-restore\"\nany-imei = true\nfile = \"" +
                                     path("golden.trim") + "\"\n");
  EXPECT_EQ(any.status, kPlanPass) << any.out;
  EXPECT_EQ(frames_with_id(other, 0xAE), 1);

  // An acknowledged trim write of a send step is saved too; a refused save
  // is told and gives status 3, with the handset off.
  sim::Profile no_save;
  no_save.nak["SAVE_TRIM_DATA"] = 0x0A;
  sim::SimDevices& nosave = handset(no_save);
  const PlanRun s = run(nosave, "[[step]]\ntype = \"send\"\ncommand = \"PRG_TD_MPL10_G\"\ndata = [200]\n");
  EXPECT_EQ(s.status, kPlanHandset);
  EXPECT_NE(s.out.find("SAVE_TRIM_DATA failed: NAK 0A"), std::string::npos) << s.out;
  EXPECT_EQ(s.verdict().rfind("verdict: ERROR (SAVE_TRIM_DATA failed: ", 0), 0u) << s.verdict();
  EXPECT_EQ(frames_with_id(nosave, 0xAE), 1);
  expect_off(nosave);
}

// A restore that does not verify is not saved, nor is anything else the run
// wrote: the handset keeps what it had, and the run says what was not saved.
TEST_F(PlanRunTest, ARestoreThatDoesNotVerifyIsNotSaved) {
  sim::SimDevices& dev = handset();
  ASSERT_EQ(run(dev, "[[step]]\ntype = \"trim-backup\"\nfile = \"" + path("a.trim") + "\"\n").status, kPlanPass);
  sim::Profile p;
  p.nak["PRG_TD_MPL7_G"] = 1;
  sim::SimDevices& refusing = handset(p);
  const PlanRun r = run(refusing, "[[step]]\ntype = \"send\"\ncommand = \"PRG_TD_MPL10_G\"\ndata = [200]\n\n"
                                  "[[step]]\ntype = \"trim-restore\"\nfile = \"" + path("a.trim") + "\"\n");
  EXPECT_EQ(r.status, kPlanHandset);
  EXPECT_NE(r.out.find("      failed: MPL7_G: PRG_TD_MPL7_G NAK 01:DATA OUT OF RANGE\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("trim data NOT saved: the restore of step 2 did not verify; the handset keeps its saved "
                       "values after the power-off (not saved: step 1 PRG_TD_MPL10_G, step 2 restore of " +
                       path("a.trim") + ")\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(frames_with_id(refusing, 0xAE), 0);
  expect_off(refusing);
}

// A regular expression that a backtracking matcher would take years on is
// matched at once.
TEST_F(PlanRunTest, ARegularExpressionCannotKeepTheRunBusy) {
  const PlanRun r = run(handset(), "[[step]]\ntype = \"identify\"\n"
                                   "imei = { regex = \"(\\\\d*\\\\d*\\\\d*\\\\d*\\\\d*\\\\d*\\\\d*\\\\d*)*x\" }\n"
                                   "software-version = { regex = \"^(([^x]*)*)*x$\" }\n");
  EXPECT_EQ(r.status, kPlanFail) << r.out;
  EXPECT_NE(r.out.find("FAIL  software-version is 'KR7Q01/23/07/R0150B'"), std::string::npos) << r.out;
}

// The operator's answer decides; a default stands in for it only in a plan
// that runs unattended, never at a terminal whose input ended.
TEST_F(PlanRunTest, TheOperatorAnswersOrAnUnattendedPlansDefaultDoes) {
  const std::string step = "[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\n";
  ScriptedOperator says_fail({false});
  const PlanRun fail = run(handset(), plan(step, true), &says_fail);
  EXPECT_EQ(fail.status, kPlanFail);
  EXPECT_EQ(says_fail.questions, std::vector<std::string>{"LCD ok?"});

  ScriptedOperator gone({});  // the input ended before an answer
  EXPECT_EQ(run(handset(), plan(step, true), &gone).status, kPlanHandset);
  ScriptedOperator gone_too({});
  const PlanRun attended = run(handset(), plan(step + "default = \"pass\"\n", true), &gone_too);
  EXPECT_EQ(attended.status, kPlanHandset) << "nobody looked: no pass";
  EXPECT_NE(attended.lines()[0].find("no answer"), std::string::npos) << attended.out;
  ScriptedOperator gone_again({});
  const PlanRun with_default = run(handset(), plan("unattended = true\n" + step + "default = \"pass\"\n", true), &gone_again);
  EXPECT_EQ(with_default.status, kPlanPass);
  EXPECT_NE(with_default.lines()[0].find("pass (default)"), std::string::npos);
  const PlanRun no_terminal = run(handset(), plan("unattended = true\n" + step + "default = \"fail\"\n"));
  EXPECT_EQ(no_terminal.status, kPlanFail);
  EXPECT_NE(no_terminal.lines()[0].find("fail (default)"), std::string::npos);

  ScriptedOperator says_pass({true});
  EXPECT_EQ(run(handset(), plan("unattended = true\n" + step + "default = \"fail\"\n", true), &says_pass).status,
            kPlanPass)
      << "at a terminal the question is asked, unattended or not";
  EXPECT_EQ(says_pass.questions.size(), 1u);
}

// A measure or send step with retries is tried again while it does not
// pass, each attempt a step event with its number; the last one decides.
TEST_F(PlanRunTest, RetriesTryAStepAgainAndTheLastAttemptDecides) {
  const std::string pl5 = "[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\n";
  const std::string rssi = "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n";
  const struct {
    const char* what;
    std::string plan;
    bool nak;          // the fault: a NAK (else no answer at all)
    const char* command;
    uint8_t id;        // its message id
    int healed_after;  // frames of it before the fault goes; -1: never
    int status;
    std::vector<std::string> attempts;  // verdict of each step event, in order
  } table[] = {
      {"passes on the second", pl5 + "retries = 2\n", true, "SET_PL5", 0x72, 1, kPlanPass, {"fail", "pass"}},
      {"fails every time", pl5 + "retries = 2\n", true, "SET_PL5", 0x72, -1, kPlanFail, {"fail", "fail", "fail"}},
      {"a reading that timed out", rssi + "retries = 1\n", false, "MEAS_RSSI", 0x71, 1, kPlanPass, {"error", "pass"}},
      {"no retries", pl5, true, "SET_PL5", 0x72, 1, kPlanFail, {"fail"}},
      {"passes at once", pl5 + "retries = 3\n", true, "SET_PL5", 0x72, 0, kPlanPass, {"pass"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path rec = dir_ / (std::string("rec-") + row.command + std::to_string(row.attempts.size()) +
                                              std::to_string(row.status));
    std::filesystem::create_directory(rec);
    Records records(clock_);
    record_into(records, rec);
    sim::SimDevices& dev = handset();
    if (row.healed_after != 0) {
      if (row.nak) dev.profile().nak[row.command] = 0x01;
      else dev.profile().no_answer.insert(row.command);
    }
    FaultFor fault(clock_, dev, row.id, row.healed_after, [&dev, &row] {
      dev.profile().nak.clear();
      dev.profile().no_answer.clear();
    });
    const PlanRun r = run(dev, plan(row.plan), nullptr, &records);
    EXPECT_EQ(r.status, row.status) << r.out;
    EXPECT_EQ(frames_with_id(dev, row.id), static_cast<int>(row.attempts.size()));
    ASSERT_EQ(r.lines().size(), 1u) << r.out;
    const size_t n = row.attempts.size();
    if (n > 1) {
      EXPECT_NE(r.lines()[0].find("(attempt " + std::to_string(n) + " of "), std::string::npos) << r.out;
    }
    size_t attempt_lines = 0;
    for (size_t at = r.out.find("      attempt "); at != std::string::npos; at = r.out.find("      attempt ", at + 1))
      ++attempt_lines;
    EXPECT_EQ(attempt_lines, n - 1) << "a line an earlier attempt\n" << r.out;
    std::vector<std::string> verdicts;
    std::string file;
    for (const auto& f : std::filesystem::directory_iterator(rec)) {
      file = f.path().string();
      for (const auto& e : record_events(f.path())) {
        if (e["event"] == "verdict") {
          // The step counts once, by its last attempt.
          EXPECT_EQ(e["counts"][row.attempts.back()], 1) << e;
          EXPECT_EQ(e["counts"]["pass"].get<int>() + e["counts"]["fail"].get<int>() + e["counts"]["error"].get<int>(), 1);
        }
        if (e["event"] != "step") continue;
        verdicts.push_back(e["verdict"]);
        EXPECT_EQ(e["attempt"], verdicts.size());
      }
    }
    EXPECT_EQ(verdicts, row.attempts);
    // The summary reads the attempts back: the last decides, their number counted.
    std::ifstream in(file);
    std::ostringstream err;
    const SessionSummary s = summarize(in, file, err);
    ASSERT_EQ(s.run.steps.size(), 1u);
    EXPECT_EQ(s.run.steps[0].attempts, static_cast<int>(n));
    EXPECT_EQ(s.run.steps[0].verdict, row.attempts.back());
    expect_off(dev);
  }
}

// A signal mid-plan: nothing more is sent, the handset is switched off and
// the record ends with the signal.
TEST_F(PlanRunTest, ASignalMidPlanSwitchesTheHandsetOff) {
  Records records(clock_);
  std::filesystem::create_directory(dir_ / "records");
  record_into(records, dir_ / "records");
  sim::SimDevices& dev = handset();
  const Plan p = plan(
      "[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\n"
      "[[step]]\ntype = \"pause\"\nms = 60000\n"
      "[[step]]\ntype = \"send\"\ncommand = \"SET_PL7\"\n");
  // The power-up takes 400 ms and the pause 60000 ms, so 30000 ms lands well inside step 2. The
  // exception is thrown from within the clock's wait, as a signal would break it off; 143 is 128 +
  // 15, the usual status for SIGTERM.
  CallAt sigterm(clock_, clock_.now_ms() + 30000, [] { throw ExitRequest(143, "terminated (SIGTERM)"); });
  const PlanRun r = run(dev, p, nullptr, &records);
  // Without this check a callback that did not fire could be mistaken for a fault in how the run
  // handles it.
  EXPECT_TRUE(sigterm.done());
  EXPECT_EQ(r.status, 143);
  EXPECT_EQ(r.verdict(), "verdict: INTERRUPTED (terminated (SIGTERM) during step 2)");
  EXPECT_EQ(r.err, "kr7q-station: run: terminated (SIGTERM): the handset is switched off\n");
  // SET_PL5 and SET_PL7 arrive under the same id, so a count of one is the first step's frame
  // alone.
  EXPECT_EQ(frames_with_id(dev, 0x72), 1) << "SET_PL7 never sent";
  expect_off(dev);

  std::vector<nlohmann::json> events;
  for (const auto& f : std::filesystem::directory_iterator(dir_ / "records")) events = record_events(f.path());
  ASSERT_GE(events.size(), 2u);
  // The record closes with its end event, so the verdict is the one before it; the size check
  // above keeps the index from wrapping round.
  const nlohmann::json& verdict = events[events.size() - 2];
  EXPECT_EQ(verdict["event"], "verdict");
  EXPECT_EQ(verdict["verdict"], "interrupted");
  EXPECT_EQ(verdict["status"], 143);
  EXPECT_EQ(events.back()["event"], "end");
  EXPECT_EQ(events.back()["how"], "run ended: terminated (SIGTERM)");

  // During the power-up (the handset boots for 400 ms): no step has begun.
  sim::SimDevices& booting = handset();
  // 100 ms is inside the 400 ms boot, so even the first SET_PL5 must not have gone out; 130 is 128
  // + 2 for SIGINT.
  CallAt early(clock_, clock_.now_ms() + 100, [] { throw ExitRequest(130, "interrupted (SIGINT)"); });
  const PlanRun e = run(booting, p);
  EXPECT_EQ(e.status, 130);
  EXPECT_EQ(e.verdict(), "verdict: INTERRUPTED (interrupted (SIGINT) during the power-up)");
  EXPECT_EQ(frames_with_id(booting, 0x72), 0);
  expect_off(booting);
}

TEST_F(PlanRunTest, AHandsetThatDoesNotPowerUpRunsNoStep) {
  sim::Profile p;
  p.startup = sim::Startup::kSilent;
  sim::SimDevices& dev = handset(p);
  const PlanRun r = run(dev, "[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\n");
  EXPECT_EQ(r.status, kPlanHandset);
  EXPECT_NE(r.lines()[0].find("NOT RUN"), std::string::npos);
  EXPECT_EQ(r.verdict(), "verdict: ERROR (the handset did not power up; no step was run)");
  EXPECT_EQ(r.err.rfind("kr7q-station: run: power-up failed: SFA RESPONSE FAIL\n"
                        "kr7q-station: run: no frame came from the handset: check that the adapter has its supply",
                        0),
            0u)
      << r.err;
  expect_off(dev);
}

// The rows fix the order pass, fail, handset, refused from weakest to strongest. Fail and handset
// are tried both ways round, so the result must not depend on which status came first.
TEST(PlanStatusTest, TheStrongerOfTwo) {
  const int cases[][3] = {
      {kPlanPass, kPlanFail, kPlanFail},       {kPlanFail, kPlanHandset, kPlanHandset},
      {kPlanHandset, kPlanFail, kPlanHandset}, {kPlanRefused, kPlanHandset, kPlanRefused},
      {kPlanPass, kPlanPass, kPlanPass},
  };
  for (const auto& c : cases) EXPECT_EQ(stronger_status(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
}  // namespace kr7q::testing

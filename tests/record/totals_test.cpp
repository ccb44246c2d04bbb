// The totals of plan runs: yields, retests, retries and the most failing
// steps, on runs whose figures are worked out by hand.
#include "record/totals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kr7q {
namespace {

constexpr const char* kShaA = "aaaa";
constexpr const char* kShaB = "bbbb";

RunFacts run(const char* imei, int64_t start, const char* verdict, std::vector<StepFacts> steps = {},
             const char* sha = kShaA) {
  return {"final test", sha, imei, start, verdict, std::move(steps)};
}

// Five units of one plan, fed out of time order:
//   U1 490000000000001: fail at 10, pass at 20 (a retest): final pass only;
//   U2 490000000000002: pass at 30, RSSI passed on its second attempt;
//   U3 490000000000003: fail at 40, fail at 50 (a retest): neither;
//   U4 0490000000000003 (another number for its leading zero): interrupted at 60;
//   U5 "KR7Q-SN-7" (no digits): pass at 70;
// and one run whose handset was never identified (error). Units 5, first
// pass 2 (U2, U5), final pass 3 (U1, U2, U5), retests 2, runs 7, one
// without an IMEI. A second version of the plan (another SHA-256) counts apart.
TEST(PlanTotalsTest, YieldsAndRetestsOfUnitsWorkedOutByHand) {
  const StepFacts rssi_fail{1, "RSSI", "fail", 1}, rssi_pass{1, "RSSI", "pass", 1},
      rssi_retried{1, "RSSI", "pass", 2}, batt_error{2, "battery", "error", 1}, batt_pass{2, "battery", "pass", 1};
  PlanTotals totals;
  totals.add(run("490000000000001", 20, "pass", {rssi_pass, batt_pass}));
  totals.add(run("490000000000001", 10, "fail", {rssi_fail, batt_pass}));
  totals.add(run("490000000000002", 30, "pass", {rssi_retried, batt_pass}));
  totals.add(run("490000000000003", 50, "fail", {rssi_fail, batt_error}));
  totals.add(run("490000000000003", 40, "fail", {rssi_fail, batt_pass}));
  totals.add(run("0490000000000003", 60, "interrupted", {rssi_pass}));
  totals.add(run("KR7Q-SN-7", 70, "pass", {rssi_pass, batt_pass}));
  totals.add(run("unknown", 80, "error", {{1, "RSSI", "not-run", 1}}));
  totals.add(run("490000000000001", 90, "fail", {rssi_fail}, kShaB));
  totals.add({"", "", "490000000000009", 100, "", {}});  // a screen session: no plan

  const std::vector<PlanTotal> t = totals.result();
  ASSERT_EQ(t.size(), 2u);
  const PlanTotal& a = t[0];
  EXPECT_EQ(a.plan, "final test");
  EXPECT_EQ(a.sha256, kShaA);
  EXPECT_EQ(a.runs, 8);
  EXPECT_EQ(a.unidentified, 1);
  EXPECT_EQ(a.units, 5);
  EXPECT_EQ(a.first_pass, 2);
  EXPECT_EQ(a.final_pass, 3);
  EXPECT_EQ(a.retests, 2);
  EXPECT_EQ(a.passed_on_retry, 1);
  EXPECT_DOUBLE_EQ(a.first_pass_yield(), 2.0 / 5);
  EXPECT_DOUBLE_EQ(a.final_yield(), 3.0 / 5);
  const std::vector<StepTally> top = a.top_failing();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].name, "RSSI");
  EXPECT_EQ(top[0].fail, 3);
  EXPECT_EQ(top[0].error, 0);
  EXPECT_EQ(top[0].passed_on_retry, 1);
  EXPECT_EQ(top[1].name, "battery");
  EXPECT_EQ(top[1].fail, 0);
  EXPECT_EQ(top[1].error, 1);

  const PlanTotal& b = t[1];
  EXPECT_EQ(b.sha256, kShaB);
  EXPECT_EQ(b.runs, 1);
  EXPECT_EQ(b.units, 1);
  EXPECT_EQ(b.first_pass, 0);
  EXPECT_EQ(b.retests, 0) << "a run of another version is no retest of this one";
}

// With no unit there is no yield; a run of the same millisecond as an
// earlier one comes after it.
TEST(PlanTotalsTest, NoUnitNoYieldAndTiesGoByOrder) {
  PlanTotals none;
  none.add(run("", 1, "pass"));
  const PlanTotal t = none.result().at(0);
  EXPECT_EQ(t.units, 0);
  EXPECT_TRUE(std::isnan(t.first_pass_yield()));
  EXPECT_TRUE(std::isnan(t.final_yield()));

  PlanTotals ties;
  ties.add(run("490000000000001", 5, "fail"));
  ties.add(run("490000000000001", 5, "pass"));
  const PlanTotal u = ties.result().at(0);
  EXPECT_EQ(u.first_pass, 0);
  EXPECT_EQ(u.final_pass, 1);
}

// The five steps with the most FAIL; ties by ERROR, then by number; steps
// that never failed nor erred are left out; ERROR never adds to FAIL.
TEST(PlanTotalsTest, TheFiveMostFailingSteps) {
  const struct {
    int number;
    int fails, errors;
  } steps[] = {{1, 1, 0}, {2, 4, 0}, {3, 2, 5}, {4, 2, 1}, {5, 0, 0}, {6, 0, 3}, {7, 1, 1}};
  PlanTotals totals;
  for (const auto& s : steps) {
    for (int i = 0; i < s.fails; ++i) totals.add(run("1", 1, "fail", {{s.number, "s" + std::to_string(s.number), "fail", 1}}));
    for (int i = 0; i < s.errors; ++i)
      totals.add(run("1", 1, "error", {{s.number, "s" + std::to_string(s.number), "error", 1}}));
    totals.add(run("1", 1, "pass", {{s.number, "s" + std::to_string(s.number), "pass", 1}}));
  }
  const PlanTotal t = totals.result().at(0);
  EXPECT_EQ(t.steps.size(), 7u);
  std::vector<std::string> top;
  for (const StepTally& s : t.top_failing()) top.push_back(s.name + " " + std::to_string(s.fail) + "/" + std::to_string(s.error));
  EXPECT_EQ(top, (std::vector<std::string>{"s2 4/0", "s3 2/5", "s4 2/1", "s7 1/1", "s1 1/0"}));
  EXPECT_EQ(t.top_failing(10).size(), 6u) << "s5 never failed";
}

// A plan with more distinct steps than are tallied counts the rest together.
TEST(PlanTotalsTest, StepsBeyondTheBoundAreCountedTogether) {
  std::vector<StepFacts> many;
  for (int i = 1; i <= static_cast<int>(PlanTotals::kMaxSteps) + 3; ++i) many.push_back({i, "s", "fail", 1});
  PlanTotals totals;
  totals.add(run("1", 1, "fail", many));
  const PlanTotal t = totals.result().at(0);
  ASSERT_EQ(t.steps.size(), PlanTotals::kMaxSteps + 1);
  EXPECT_EQ(t.steps.front().name, "(other steps)");
  EXPECT_EQ(t.steps.front().fail, 3);
}

// Many units: the index grows and still finds every one.
TEST(PlanTotalsTest, ManyUnitsAreEachCountedOnce) {
  PlanTotals totals;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 20000; ++i) totals.add(run(std::to_string(353700000000000LL + i).c_str(), pass, pass ? "pass" : "fail"));
  const PlanTotal t = totals.result().at(0);
  EXPECT_EQ(t.units, 20000);
  EXPECT_EQ(t.retests, 20000);
  EXPECT_EQ(t.first_pass, 0);
  EXPECT_EQ(t.final_pass, 20000);
}

}  // namespace
}  // namespace kr7q

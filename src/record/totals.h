#pragma once
// Totals of test plan runs over a window of sessions: runs, units, first-pass
// and final yield, retests, steps passed only on a retry, and the steps that
// fail most. One accumulator computes them for every reader (--summary, the
// report): fed one session at a time, in any order, it keeps only what the
// figures need.
//
// Memory: 32 bytes for each distinct pair of plan and IMEI and a 4-byte slot
// of an index at most half full plus growing (48 bytes a pair at the worst),
// grown a block at a time, never by copying what is stored; for each plan a
// few hundred bytes and one tally per distinct step (at most kMaxSteps).
// IMEIs that are not all digits (or longer than 17) are kept once each as text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kr7q {

// A step event's verdict as written, in today's words ("pass", "fail",
// "error", "not-run"): older records wrote "not run".
inline std::string step_verdict_word(std::string written) {
  return written == "not run" ? "not-run" : written;
}

// One step of one plan run, as the run ended it (the last attempt decides).
struct StepFacts {
  int number = 0;       // the step's place in the plan, from 1
  std::string name;     // the step's name
  std::string verdict;  // "pass", "fail", "error", "not-run"
  int attempts = 1;     // how many times it was tried (1 without retries)
};

// What one session tells the totals.
struct RunFacts {
  std::string plan;        // the plan's name; empty: no plan ran (the session is not counted)
  std::string sha256;      // the plan file's SHA-256 in hex; empty when the record does not give it
  std::string imei;        // the handset's IMEI; empty or "unknown": not identified
  int64_t start_ms = 0;    // the session's start, ms since the Unix epoch
  std::string verdict;     // "pass", "fail", "error", "interrupted"; empty: the run never ended
  std::vector<StepFacts> steps;  // in the order of their first event
};

// A step's counts over the runs of one plan.
struct StepTally {
  int number = 0;
  std::string name;
  int64_t fail = 0;             // runs in which it ended FAIL
  int64_t error = 0;            // runs in which it ended ERROR (apart from FAIL)
  int64_t passed_on_retry = 0;  // runs in which it passed, but not on its first attempt
};

// The figures of one plan (a plan is its name and its SHA-256).
struct PlanTotal {
  std::string plan, sha256;
  int64_t runs = 0;             // every run of the plan
  int64_t unidentified = 0;     // of those, runs without an IMEI (left out of units, yields and retests)
  int64_t units = 0;            // distinct IMEIs
  int64_t first_pass = 0;       // units whose first run (by start time) passed
  int64_t final_pass = 0;       // units whose last run passed
  int64_t retests = 0;          // runs beyond each unit's first
  int64_t passed_on_retry = 0;  // step outcomes that passed only on a retry
  std::vector<StepTally> steps; // every step seen, by number, then name

  // first_pass / units and final_pass / units, 0 to 1; NaN when there is no unit.
  double first_pass_yield() const;
  double final_yield() const;
  // The n steps with the most FAIL (then the most ERROR, then the lowest
  // number), among those that failed or erred at least once.
  std::vector<StepTally> top_failing(size_t n = 5) const;
};

class PlanTotals {
 public:
  // Distinct steps tallied per plan; steps beyond are counted together under
  // number 0, name "(other steps)".
  static constexpr size_t kMaxSteps = 1000;

  PlanTotals();
  ~PlanTotals();
  PlanTotals(const PlanTotals&) = delete;
  PlanTotals& operator=(const PlanTotals&) = delete;

  // Adds one session; one without a plan adds nothing. The first and last run
  // of a unit are those with the earliest and latest start_ms (runs of the
  // same millisecond: the one added first is first, the one added last is last).
  void add(const RunFacts& run);
  // One total per plan, in the order each plan was first added.
  std::vector<PlanTotal> result() const;

 private:
  struct Plan;
  class Units;
  // The plan's place in plans_, added when new.
  uint32_t plan_index(const RunFacts& run);
  // A number that stands for imei, the same for the same text.
  uint64_t imei_key(const std::string& imei);

  std::vector<std::unique_ptr<Plan>> plans_;
  std::map<std::pair<std::string, std::string>, uint32_t> plan_of_;  // (name, sha256) -> index
  std::unordered_map<std::string, uint64_t> text_imeis_;             // IMEIs that are not plain numbers
  std::unique_ptr<Units> units_;                                     // one entry per (plan, IMEI)
};

}  // namespace kr7q

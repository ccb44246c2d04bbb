#pragma once
// Runs a checked test plan on one handset: powered up as F10 does, each step
// in order (a measure or send step with retries tried again while it does
// not pass) with one line on out (number, name, value, limits, verdict), one
// SAVE_TRIM_DATA when a step wrote trim data, a verdict line, and the handset
// switched off on every way out.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plan/handset_adapter.h"
#include "plan/plan.h"

namespace kr7q {

// Exit statuses of a plan's run (a signal gives 128 + its number). When several
// meet, the strongest wins: refused, then handset, then fail.
inline constexpr int kPlanPass = 0;     // every step passed
inline constexpr int kPlanRefused = 2;  // the plan was refused before anything was powered
inline constexpr int kPlanHandset = 3;  // a step could not be done: power-up, time-out, a refused save ...
inline constexpr int kPlanFail = 4;     // every step done, a limit or an expectation missed

// The stronger of two plan statuses.
int stronger_status(int a, int b);

// Who answers an operator step's question.
class PlanOperator {
 public:
  virtual ~PlanOperator() = default;
  // Asks the question and waits (through the clock) for pass or fail. Returns
  // true for pass, false for fail, nullopt when no answer can come (the input
  // ended).
  virtual std::optional<bool> ask(const std::string& question) = 0;
};

// One attempt of a step, as it came out.
struct StepAttempt {
  std::string verdict;  // "pass", "fail", "error", "not-run"
  std::string value;    // what was found ("-88.0 dBm", "ACK"); empty when nothing
  std::string limits;   // what it was held against; empty: nothing
  std::string detail;   // why it failed or could not be done; empty: nothing to add
  int64_t ms = 0;       // how long it took, in milliseconds
};

// One step of a run: its attempts (one, or more with retries), the last decides.
struct StepReport {
  int number = 0;       // from 1
  std::string name;
  std::string kind;     // "measure", "send" ...
  std::vector<StepAttempt> attempts;  // never empty
};

// What a run came to, whole, for a report of it (JUnit XML).
struct RunReport {
  int64_t started_wall_ms = 0;    // when the run began, ms since the Unix epoch
  int64_t ms = 0;                 // how long it took
  std::string imei;               // the handset's, as the power-up read it; empty when not read
  std::string power_up_failure;   // why the power-up failed; empty when the handset came up
  std::string verdict;            // "pass", "fail", "error", "interrupted"; empty after a fatal error
  std::string interruption;       // what ended the run early ("terminated (SIGTERM) during step 3"); empty: none
  std::string save_failure;       // why the trim save was refused; empty when none was due or it was acknowledged
  bool saved = false;             // SAVE_TRIM_DATA was sent and acknowledged
  int status = 0;                 // the exit status
  std::vector<StepReport> steps;  // one per step of the plan, in order, those not run included
};

// Told of a run as it goes, for a view that shows several runs at once.
class PlanWatch {
 public:
  virtual ~PlanWatch() = default;
  // The handset came up; imei: as the power-up read it (may be empty).
  virtual void up(const std::string& imei) = 0;
  // Step number (from 1) of `of` begins.
  virtual void step_begins(int number, int of, const std::string& name) = 0;
  // Its last attempt came out so.
  virtual void step_ends(int number, const StepAttempt& last) = 0;
};

// Runs plan on handset. op: the terminal's operator, or nullptr (each operator
// step then takes its default, which the check made sure is there and that
// the plan is unattended). report, when given, gets the whole run; watch,
// when given, is told of it step by step. Returns the exit status.
int run_plan(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out, std::ostream& err,
             RunReport* report = nullptr, PlanWatch* watch = nullptr);

// The steps alone, on a handset that is already up: one line each and their
// step events, no power-up, no save, no verdict, the handset left as it is.
// Returns the status the steps give (kPlanPass, kPlanFail, kPlanHandset).
// What the steps' exchanges cost is measured with this (bench/plan_steps).
int run_plan_steps(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out);

}  // namespace kr7q

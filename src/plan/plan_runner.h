#pragma once
// Runs a checked test plan on one handset: powered up as F10 does, each step
// in order with one line on out (number, name, value, limits, verdict), one
// SAVE_TRIM_DATA when a step wrote trim data, a verdict line, and the handset
// switched off on every way out.
#include <optional>
#include <ostream>
#include <string>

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

// Runs plan on handset. op: the terminal's operator, or nullptr (each operator
// step then takes the plan's default, which the check made sure is there).
// Returns the exit status.
int run_plan(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out, std::ostream& err);

// The steps alone, on a handset that is already up: one line each and their
// step events, no power-up, no save, no verdict, the handset left as it is.
// Returns the status the steps give (kPlanPass, kPlanFail, kPlanHandset).
// What the steps' exchanges cost is measured with this (bench/plan_steps).
int run_plan_steps(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out);

}  // namespace kr7q

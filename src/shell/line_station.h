#pragma once
// run PLAN --loop: a line station. One terminal tests handset after handset
// with the same plan: a line starts each unit (empty, or a scan that is kept
// in the unit's record), `q` ends the loop; each unit is its own session and
// record, its verdict shown large with the loop's counts (shell/loop_view.h).
// F9 while a unit runs stops that unit (handset off, INTERRUPTED) and the loop
// goes on; a signal switches off and ends the loop.
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "plan/handset_adapter.h"
#include "plan/junit.h"
#include "plan/plan.h"
#include "plan/plan_runner.h"
#include "platform/line_input.h"
#include "record/records.h"
#include "shell/loop_view.h"

namespace kr7q {

// The status a unit stopped by F9 has in its verdict event (never the
// program's exit status: the loop goes on).
inline constexpr int kUnitStopped = 5;

// The runs each handset had with one plan: those in a records directory,
// looked up the first time the handset comes, and those of this loop.
class UnitRuns {
 public:
  // dir: the records directory (empty: none); the plan is its name and the
  // SHA-256 of its file, as the summary tells plans apart.
  UnitRuns(std::string dir, std::string plan, std::string sha256)
      : dir_(std::move(dir)), plan_(std::move(plan)), sha256_(std::move(sha256)) {}
  // The number of this run of the handset imei, from 1: one more than the
  // runs before it. skip_file: the run's own record, not counted.
  int next(const std::string& imei, const std::string& skip_file);

 private:
  // Runs of the plan recorded in dir for the handset whose file names start with who.
  int recorded(const std::string& who, const std::string& skip_file) const;

  std::string dir_, plan_, sha256_;
  std::map<std::string, int> runs_;  // runs so far, by the IMEI's file-name part
};

// Writes the JUnit report of one run into the file pattern names and says on
// err where it went or why it could not be written. False when it could not.
bool write_run_junit(const std::string& pattern, const RunReport& report, const JunitInfo& info, std::ostream& err);

// What a loop runs with.
struct LineStation {
  const Plan& plan;
  PlanHandset& handset;
  Records& records;          // each unit's session names its scan and run number
  std::string records_dir;   // where earlier runs are looked up; empty: records off
  LineInput& input;          // the lines and F9
  PlanOperator* op;          // operator steps' questions; nullptr: their defaults
  std::ostream& out;         // step lines and the view
  std::ostream& err;         // failures
  ViewStyle style;
  std::string junit;         // --junit FILE; empty: no reports
  JunitInfo junit_info;
  int wait_port_s = 0;       // --wait-port: a unit whose port did not appear ends the loop
  PlanWatch* watch = nullptr;  // told of each unit's run step by step (a line station's slot); null: nobody
};

// Runs the loop until `q`, the end of the input or a signal. Returns 0 after
// `q` (or the input's end) whatever the units' verdicts, 128 + n after a
// signal, kPlanHandset when --wait-port ran out without the adapter's port.
int run_line_station(LineStation& s);

// The operator of a loop's units: the question on prompt, the answer a line
// typed at the loop's input (F9 and signals still act while it waits).
class LoopOperator : public PlanOperator {
 public:
  LoopOperator(LineInput& input, std::ostream& prompt) : input_(input), prompt_(prompt) {}
  std::optional<bool> ask(const std::string& question) override;

 private:
  LineInput& input_;
  std::ostream& prompt_;
};

}  // namespace kr7q

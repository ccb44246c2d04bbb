#include "shell/line_station.h"

#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "jobs/jobs.h"
#include "platform/excerpt.h"
#include "record/summary.h"
#include "shell/plan_operator.h"

namespace kr7q {

namespace {

constexpr const char* kProgram = "kr7q-station";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Why a unit did not pass, in a few words; empty when it passed.
std::string why_not_passed(const RunReport& r) {
  if (r.verdict == "pass") return "";
  if (!r.interruption.empty()) return r.interruption;
  if (!r.power_up_failure.empty()) return "power-up failed: " + r.power_up_failure;
  for (const StepReport& s : r.steps)
    if (!s.attempts.empty() && s.attempts.back().verdict != "pass") return "first failed: " + s.name;
  return r.save_failure;
}

}  // namespace

int UnitRuns::recorded(const std::string& who, const std::string& skip_file) const {
  if (dir_.empty()) return 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir_.c_str()), ::closedir);
  if (!d) return 0;
  int n = 0;
  std::ostringstream ignored;  // a damaged record counts for what it holds; its faults are the summary's to tell
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name.rfind(who + "-", 0) != 0 || !ends_with(name, ".jsonl")) continue;
    const std::string path = dir_ + "/" + name;
    if (path == skip_file) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    const SessionSummary s = summarize(in, path, ignored);
    if (s.run.plan == plan_ && s.run.sha256 == sha256_) ++n;
  }
  return n;
}

int UnitRuns::next(const std::string& imei, const std::string& skip_file) {
  const std::string who = imei_file_part(imei);
  auto it = runs_.find(who);
  if (it == runs_.end()) it = runs_.emplace(who, recorded(who, skip_file)).first;
  return ++it->second;
}

bool write_run_junit(const std::string& pattern, const RunReport& report, const JunitInfo& info, std::ostream& err) {
  std::string written, error;
  if (write_junit(pattern, report, info, &written, &error)) {
    err << kProgram << ": run: JUnit report written to " << excerpt(written, 400) << "\n";
    return true;
  }
  err << kProgram << ": run: the JUnit report " << excerpt(written.empty() ? pattern : written, 400)
      << " cannot be written: " << error << "\n";
  return false;
}

std::optional<bool> LoopOperator::ask(const std::string& question) {
  prompt_ << question << " [p]ass / [f]ail: " << std::flush;
  while (true) {
    const std::optional<std::string> line = input_.question_line();
    if (!line) {
      prompt_ << "\n" << std::flush;
      return std::nullopt;
    }
    if (const std::optional<bool> a = operator_answer(*line)) return a;
    prompt_ << "answer p (pass) or f (fail): " << std::flush;
  }
}

int run_line_station(LineStation& s) {
  LoopTally tally;
  UnitRuns runs(s.records_dir, s.plan.name, s.plan.sha256);
  s.out << "line station: " << excerpt(s.plan.name, 80) << " (" << s.plan.steps.size()
        << (s.plan.steps.size() == 1 ? " step" : " steps") << ")"
        << (s.input.terminal() ? "; F9 stops the unit under way, Ctrl-C ends the loop" : "") << "\n"
        << prompt_line(s.style) << "\n"
        << std::flush;
  int64_t number = 0;
  try {
    while (true) {
      const std::optional<std::string> line = s.input.next_line();
      if (!line || *line == "q") {
        s.out << "loop ended: " << counts_line(tally.counts()) << "\n" << std::flush;
        return 0;
      }
      ++number;
      const std::string scanned = excerpt(*line, 200);
      int unit_run = 0;
      s.records.session.set_unit({scanned, [&](const std::string& imei) {
                                    unit_run = runs.next(imei, s.records.session.path());
                                    return unit_run;
                                  }});
      s.out << "\nunit " << number << (scanned.empty() ? "" : " (scanned " + scanned + ")") << "\n" << std::flush;
      RunReport report;
      s.input.begin_unit(kUnitStopped);
      int status = 0;
      try {
        status = run_plan(s.plan, s.handset, s.op, s.out, s.err, &report, s.watch);
      } catch (...) {
        s.input.end_unit();
        s.records.session.clear_unit();
        throw;
      }
      s.input.end_unit();
      s.records.session.clear_unit();
      const bool stopped = s.input.stopped();
      // Records off (or no record written): the loop's own count still knows the unit.
      if (unit_run == 0 && !report.imei.empty()) unit_run = runs.next(report.imei, "");
      if (!s.junit.empty()) write_run_junit(s.junit, report, s.junit_info, s.err);
      const std::string verdict = report.verdict.empty() ? "error" : report.verdict;
      tally.add(report.imei, unit_run, verdict);
      const UnitView view{number, verdict, report.imei, unit_run, scanned, why_not_passed(report)};
      if (status >= 128 && !stopped) {
        // A signal: the handset is off already; the loop ends with it.
        s.out << plain_verdict_line(view) << "\nloop ended: " << counts_line(tally.counts()) << "\n"
              << std::flush;
        return status;
      }
      if (s.wait_port_s > 0 && report.power_up_failure == Jobs::kPortMissing) {
        s.out << plain_verdict_line(view) << "\n" << std::flush;
        s.err << kProgram << ": run: the adapter's port did not come back within --wait-port " << s.wait_port_s
              << " s: the loop ends\n";
        return kPlanHandset;
      }
      s.out << verdict_view(view, tally.counts(), s.style) << std::flush;
    }
  } catch (const ExitRequest& e) {
    // A signal between units: no handset is powered.
    s.out << "\nloop ended: " << counts_line(tally.counts()) << "\n" << std::flush;
    s.err << kProgram << ": run: " << e.what() << ": the loop ends\n";
    return e.status();
  }
}

}  // namespace kr7q

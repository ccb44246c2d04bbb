#pragma once
// The yield and calibration report's figures, gathered from a stream of
// sessions (any SessionSink source: the records directory, a database) in
// memory bounded by the plans, measurements, bins, time buckets, days,
// benches and IMEIs, never by the number of events.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "record/totals.h"
#include "report/record_files.h"
#include "report/session_facts.h"
#include "report/stats.h"
#include "report/yield.h"

namespace kr7q::report {

// Which sessions count. Empty texts and unset times let everything through.
struct Filter {
  std::optional<int64_t> since_ms, until_ms;  // [since, until] on the session's start
  std::string plan, bench, imei, op;          // exact matches
  bool matches(const SessionFacts& s) const;
};

struct DayRow {
  std::string day;  // local, YYYY-MM-DD
  int64_t runs = 0, pass = 0, fail = 0, error = 0, other = 0;
};

struct BenchPlanRow {
  std::string bench, plan;
  YieldFigures yield;
};

struct FailureRow {
  std::string plan, step;
  int64_t fails = 0, errors = 0;
};

struct MeasureRow {
  std::string plan, step, unit;
  Welford stats;
  std::optional<double> low, high, equals;
  std::optional<double> cpk;
  std::vector<Histogram::Bin> bins;
  std::vector<RunChart::Bucket> buckets;
};

struct HandsetRow {
  std::string imei;
  int64_t visits = 0;
  int64_t first_ms = 0, last_ms = 0;
  std::string last_verdict;  // of the last plan run; empty: none
  int64_t trims = 0, backups = 0, restores = 0, saves = 0;
};

// One visit of the handset --imei names.
struct Visit {
  int64_t start_ms = 0;
  std::string bench, op, what;  // what: the job, or the mode of a screen session
  std::string plan, verdict;
  std::vector<TrimFact> trims;
  std::vector<BackupFact> backups;
  std::vector<RestoreFact> restores;
  int64_t saves = 0;
  std::string save_after;
  std::optional<IdentityFact> identity;  // as read in this visit; none: not read
  std::string identity_change;  // what differs from the visit before that read it; empty: nothing
};

struct BenchRow {
  std::string bench;
  int64_t sessions = 0;
  std::map<std::string, int64_t> by_kind;  // "run", "identify", "test-set" ... -> sessions
  int64_t commands = 0, naks = 0, time_outs = 0;
  double naks_per_1000() const { return commands ? 1000.0 * naks / commands : 0; }
  double time_outs_per_1000() const { return commands ? 1000.0 * time_outs / commands : 0; }
};

struct DamagedLine {
  std::string file;
  int64_t line;
  std::string why;
};

struct ReportData {
  int64_t sessions = 0;
  int64_t first_ms = 0, last_ms = 0;  // the period of the sessions in the window
  std::string zone;                   // "CET (UTC+0100)"
  std::set<std::string> benches, plans;
  YieldFigures headline;
  std::vector<DayRow> days;
  std::vector<BenchPlanRow> bench_plans;
  std::vector<FailureRow> failures;  // most FAIL first
  std::vector<MeasureRow> measures;
  std::vector<HandsetRow> handsets;
  std::string history_imei;          // the --imei asked for; empty: no history
  std::vector<Visit> history;        // oldest first
  bool history_cut = false;          // more visits than kept
  std::vector<BenchRow> bench_rows;
  std::set<std::string> kinds;       // every kind of session seen (columns of the bench table)
  int64_t damaged = 0;
  std::vector<DamagedLine> first_damaged;  // the first 20
};

class Report : public SessionSink {
 public:
  static constexpr size_t kNamedDamaged = 20;
  static constexpr size_t kMaxVisits = 2000;

  explicit Report(Filter filter);
  void session(const SessionFacts& s) override;
  void damaged(const std::string& file, int64_t line, const std::string& why) override;
  // The figures, sorted for showing.
  ReportData data() const;

 private:
  struct Measure {
    std::string plan, step, unit;
    std::optional<double> low, high, equals;
    Welford stats;
    Histogram hist;
    RunChart chart;
  };

  Filter filter_;
  ReportData d_;
  // The summary's totals: of every plan (the headline, the failures by
  // step) and of every bench's plans.
  PlanTotals totals_;
  std::map<std::string, std::unique_ptr<PlanTotals>> bench_totals_;
  std::map<std::string, DayRow> days_;
  std::map<std::pair<std::string, std::string>, Measure> measures_;
  std::unordered_map<std::string, HandsetRow> handsets_;
  std::map<std::string, BenchRow> benches_;
};

// The plan as the page names it: its name and the start of its SHA-256.
std::string plan_label(const std::string& name, const std::string& sha);
// "2026-12-23 15:03" in local time; "-" for 0.
std::string local_time(int64_t ms);
// A fraction as a percentage with one decimal: "93.3 %".
std::string percent(double fraction);
// A number with at most `digits` decimals and no trailing zeros ("3.5", "-88").
std::string number_text(double v, int digits = 3);

}  // namespace kr7q::report

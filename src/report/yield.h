#pragma once
// Yield figures of the runs of one plan: runs, units (distinct IMEIs),
// first-pass yield (units whose first run passed, over units), final yield
// (units whose last run passed, over units) and retests (runs beyond each
// unit's first). A run without an IMEI (empty or "unknown": the power-up
// failed) counts among the runs only. First and last are by the runs' start
// times, so the order the runs arrive in does not matter. Memory: one entry
// per distinct unit.
//
// These are the figures of the summary's totals per plan, counted the same
// way; the headline is their sum over the plans. The headline and the tables
// by bench and plan count with this one class, so every figure on the page
// is counted alike.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kr7q::report {

struct YieldFigures {
  int64_t runs = 0, unidentified = 0, units = 0, first_pass = 0, final_pass = 0, retests = 0;
  // The figures of two sets of units together (the plans of the headline).
  YieldFigures& operator+=(const YieldFigures& o);
  // Fractions from 0 to 1; 0 when there is nothing to count.
  double first_pass_yield() const { return units ? static_cast<double>(first_pass) / units : 0; }
  double final_yield() const { return units ? static_cast<double>(final_pass) / units : 0; }
  double retest_rate() const { return runs ? static_cast<double>(retests) / runs : 0; }
};

class YieldCounter {
 public:
  // One run of the plan on the unit imei, started at start_ms, that passed or not.
  void add(const std::string& imei, int64_t start_ms, bool passed);
  YieldFigures figures() const;

 private:
  struct Unit {
    int64_t first_ms, last_ms;
    bool first_pass, last_pass;
  };
  std::unordered_map<std::string, Unit> units_;
  int64_t runs_ = 0, unidentified_ = 0;
};

}  // namespace kr7q::report

#pragma once
// Yield figures of plan runs, as the summary's totals count them
// (record/totals.h: one PlanTotal per plan): runs, units (distinct IMEIs),
// first-pass yield (units whose first run passed, over units), final yield
// (units whose last run passed, over units) and retests (runs beyond each
// unit's first); a run without an IMEI counts among the runs only. The
// headline is their sum over the plans.
#include <cstdint>

#include "record/totals.h"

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

// The figures of one plan's total.
YieldFigures yield_of(const PlanTotal& t);

}  // namespace kr7q::report

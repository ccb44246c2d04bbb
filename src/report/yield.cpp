#include "report/yield.h"

namespace kr7q::report {

YieldFigures& YieldFigures::operator+=(const YieldFigures& o) {
  runs += o.runs;
  unidentified += o.unidentified;
  units += o.units;
  first_pass += o.first_pass;
  final_pass += o.final_pass;
  retests += o.retests;
  return *this;
}

void YieldCounter::add(const std::string& imei, int64_t start_ms, bool passed) {
  ++runs_;
  if (imei.empty() || imei == "unknown") {
    ++unidentified_;
    return;
  }
  const auto [it, fresh] = units_.try_emplace(imei, Unit{start_ms, start_ms, passed, passed});
  if (fresh) return;
  Unit& u = it->second;
  // Ties keep the run seen first as the first and the one seen last as the last.
  if (start_ms < u.first_ms) u.first_ms = start_ms, u.first_pass = passed;
  if (start_ms >= u.last_ms) u.last_ms = start_ms, u.last_pass = passed;
}

YieldFigures YieldCounter::figures() const {
  YieldFigures f;
  f.runs = runs_;
  f.unidentified = unidentified_;
  f.units = static_cast<int64_t>(units_.size());
  for (const auto& [imei, u] : units_) {
    f.first_pass += u.first_pass ? 1 : 0;
    f.final_pass += u.last_pass ? 1 : 0;
  }
  f.retests = f.runs - f.unidentified - f.units;
  return f;
}

}  // namespace kr7q::report

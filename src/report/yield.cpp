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

YieldFigures yield_of(const PlanTotal& t) {
  return {t.runs, t.unidentified, t.units, t.first_pass, t.final_pass, t.retests};
}

}  // namespace kr7q::report

// Arbitrary text through the test plan's check. Checks that a refused plan
// says why, each problem with the file and a line, and that a plan it takes
// has steps whose commands carry the data bytes the dictionary says and whose
// limits a reading can meet.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/dictionary.h"
#include "plan/plan.h"
#include "plan/plan_values.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// No file is read: a restore step's backup cannot be found.
bool no_file(const std::string&, std::string*, std::string* error) {
  *error = "not read while fuzzing";
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kr7q::Plan plan;
  std::vector<std::string> errors;
  if (!kr7q::check_plan("f.toml", text, {false, no_file}, &plan, &errors)) {
    check(!errors.empty());
    for (const std::string& e : errors) check(e.rfind("f.toml:", 0) == 0);
    return 0;
  }
  check(errors.empty() && !plan.steps.empty());
  for (const kr7q::PlanStep& s : plan.steps) {
    check(!s.name.empty());
    if (s.kind == kr7q::StepKind::kSend || s.kind == kr7q::StepKind::kMeasure) {
      const int i = kr7q::find_command(s.command.c_str());
      check(i >= 0 && static_cast<int>(s.data.size()) == kr7q::gsm_hh[i].dlen);
    }
    if (s.kind == kr7q::StepKind::kMeasure) {
      check(s.min || s.max);
      const auto [lo, hi] = kr7q::reading_range(s.field);
      check(!(s.min && s.max && *s.min > *s.max));
      check(!(s.max && *s.max < lo) && !(s.min && *s.min > hi));
      // Every limit lies inside what the field can give, and is shown exactly.
      check(!(s.max && *s.max > hi) && !(s.min && *s.min < lo));
      check(std::abs(lo) <= kr7q::largest_shown_exactly(s.field) && std::abs(hi) <= kr7q::largest_shown_exactly(s.field));
    }
  }
  return 0;
}

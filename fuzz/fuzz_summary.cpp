// Arbitrary session-file text through the --summary reader: damaged lines are
// reported and skipped, nothing crashes, and the line printed holds only
// printable ASCII. Each line is also given to a full JSON reader: the
// one-pass look must call it damaged exactly when that reader refuses it or
// finds no event in it, and read the same kind and time stamp. Lines with a
// NUL byte are left out of that comparison: the full reader takes a NUL as
// the end of its input (so "{...}\0junk" would pass), the look takes it for
// what it is, a byte no JSON text holds outside a string's escapes. The
// session's plan run goes through the totals too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "record/event_line.h"
#include "record/summary.h"

namespace {

void check_line(const std::string& line) {
  if (line.empty() || line.find('\0') != std::string::npos) return;
  kr7q::EventLine e;
  std::string why;
  const bool ok = e.scan(line, &why);
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  const bool event = !j.is_discarded() && j.is_object() && j.contains("t") && j["t"].is_string() &&
                     j.contains("event") && j["event"].is_string();
  if (ok != event) std::abort();
  if (!ok && (why == "not JSON") != j.is_discarded()) std::abort();
  if (ok && (e.kind() != j["event"].get<std::string>() || e.stamp() != j["t"].get<std::string>())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  std::ostringstream err;
  const kr7q::SessionSummary s = kr7q::summarize(in, "fuzz.json", err);
  const std::string line = kr7q::summary_line(s);
  // The session counted twice: the figures hold together whatever it held.
  kr7q::PlanTotals totals;
  totals.add(s.run);
  totals.add(s.run);
  for (const kr7q::PlanTotal& t : totals.result()) {
    if (t.runs != 2 || t.units + t.retests + t.unidentified != t.runs || t.first_pass > t.units ||
        t.final_pass > t.units || t.top_failing().size() > 5)
      std::abort();
  }
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c >= 0x7F) std::abort();
  }
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) check_line(l);
  return 0;
}

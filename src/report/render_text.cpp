#include <cstdio>

#include "platform/excerpt.h"
#include "report/render.h"

namespace kr7q::report {

namespace {

std::string shown(const std::string& s) { return excerpt(s, s.size()); }

std::string pad(std::string s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; }
std::string rpad(const std::string& s, size_t w) { return s.size() < w ? std::string(w - s.size(), ' ') + s : s; }

std::string opt(const std::optional<double>& v) { return v ? number_text(*v, 4) : "-"; }

}  // namespace

void write_text(const ReportData& d, std::ostream& out) {
  const YieldFigures& h = d.headline;
  out << "KR7Q yield and calibration report\n"
      << "period            " << local_time(d.first_ms) << " to " << local_time(d.last_ms) << "  (" << d.zone << ")\n"
      << "sessions          " << d.sessions << "\n"
      << "benches           " << d.benches.size() << "\n"
      << "plans             " << d.plans.size() << "\n"
      << "units             " << h.units << "\n"
      << "runs              " << h.runs
      << (h.unidentified > 0 ? "  (" + std::to_string(h.unidentified) + " without an IMEI: not among the units)" : "")
      << "\n"
      << "first-pass yield  " << percent(h.first_pass_yield()) << "  (" << h.first_pass << " of " << h.units << ")\n"
      << "final yield       " << percent(h.final_yield()) << "  (" << h.final_pass << " of " << h.units << ")\n"
      << "retest rate       " << percent(h.retest_rate()) << "  (" << h.retests << " of " << h.runs << " runs)\n";

  out << "\nYield by day\n  day         runs  pass  fail  error  other  yield\n";
  for (const DayRow& r : d.days)
    out << "  " << r.day << "  " << rpad(std::to_string(r.runs), 4) << "  " << rpad(std::to_string(r.pass), 4)
        << "  " << rpad(std::to_string(r.fail), 4) << "  " << rpad(std::to_string(r.error), 5) << "  "
        << rpad(std::to_string(r.other), 5) << "  " << percent(r.runs ? static_cast<double>(r.pass) / r.runs : 0)
        << "\n";

  out << "\nYield by bench and plan\n";
  for (const BenchPlanRow& r : d.bench_plans)
    out << "  " << pad(shown(r.bench), 14) << "  " << pad(shown(r.plan), 30) << "  runs " << r.yield.runs
        << "  units " << r.yield.units << "  first-pass " << percent(r.yield.first_pass_yield()) << "  final "
        << percent(r.yield.final_yield()) << "  retests " << r.yield.retests << "\n";

  out << "\nFailures by step (most FAIL first)\n";
  for (const FailureRow& r : d.failures)
    out << "  " << pad(shown(r.step), 24) << "  FAIL " << rpad(std::to_string(r.fails), 4) << "  ERROR "
        << rpad(std::to_string(r.errors), 4) << "  " << shown(r.plan) << "\n";

  out << "\nMeasurements\n";
  for (const MeasureRow& m : d.measures) {
    std::string limits = m.equals ? "= " + number_text(*m.equals, 4) : opt(m.low) + " .. " + opt(m.high);
    out << "  " << shown(m.step) << " [" << shown(m.plan) << "]" << (m.unit.empty() ? "" : " " + shown(m.unit))
        << "\n    n " << m.stats.n() << "  mean " << number_text(m.stats.mean(), 4) << "  sd "
        << number_text(m.stats.sd(), 4) << "  min " << number_text(m.stats.min(), 4) << "  max "
        << number_text(m.stats.max(), 4) << "  limits " << limits << "  Cpk "
        << (m.cpk ? number_text(*m.cpk, 2) : "-") << "\n";
  }

  out << "\nHandsets\n  IMEI             visits  first seen        last seen         last verdict  trims  "
         "backups  restores  saves\n";
  for (const HandsetRow& r : d.handsets)
    out << "  " << pad(shown(r.imei), 15) << "  " << rpad(std::to_string(r.visits), 6) << "  "
        << local_time(r.first_ms) << "  " << local_time(r.last_ms) << "  "
        << pad(r.last_verdict.empty() ? "-" : shown(r.last_verdict), 12) << "  " << rpad(std::to_string(r.trims), 5)
        << "  " << rpad(std::to_string(r.backups), 7) << "  " << rpad(std::to_string(r.restores), 8) << "  "
        << rpad(std::to_string(r.saves), 5) << "\n";

  if (!d.history_imei.empty()) {
    out << "\nHistory of " << shown(d.history_imei) << "\n";
    for (const Visit& v : d.history) {
      out << "  " << local_time(v.start_ms) << "  " << shown(v.bench) << "  " << (v.op.empty() ? "-" : shown(v.op))
          << "  " << shown(v.what) << (v.verdict.empty() ? "" : "  " + shown(v.verdict)) << "\n";
      for (const TrimFact& t : v.trims) out << "    trim " << shown(t.item) << " = " << shown(t.value) << "\n";
      for (const BackupFact& b : v.backups)
        out << "    backup " << shown(b.file) << " " << (b.ok ? "ok" : "failed") << " (" << b.items << " items)\n";
      for (const RestoreFact& r : v.restores)
        out << "    restore " << shown(r.file) << " verified " << r.verified << " of " << r.items << " (checksum "
            << shown(r.checksum_state.empty() ? "?" : r.checksum_state) << ")\n";
      if (v.saves > 0)
        out << "    saved" << (v.save_after.empty() ? "" : " after a " + shown(v.save_after) + " restore") << "\n";
      if (!v.identity_change.empty()) out << "    identity changed: " << shown(v.identity_change) << "\n";
    }
    if (d.history_cut) out << "  (later visits not shown)\n";
  }

  out << "\nService benches\n";
  for (const BenchRow& b : d.bench_rows) {
    char rates[120];
    std::snprintf(rates, sizeof rates, "NAKs %.1f, time-outs %.1f per 1000 commands", b.naks_per_1000(),
                  b.time_outs_per_1000());
    out << "  " << pad(shown(b.bench), 14) << "  sessions " << b.sessions << " (";
    bool first = true;
    for (const auto& [kind, n] : b.by_kind) out << (first ? "" : ", ") << shown(kind) << " " << n, first = false;
    out << ")  commands " << b.commands << "  " << rates << "\n";
  }

  out << "\nDamaged lines skipped: " << d.damaged << "\n";
  for (const DamagedLine& l : d.first_damaged) out << "  " << shown(l.file) << ":" << l.line << ": " << l.why << "\n";
}

}  // namespace kr7q::report

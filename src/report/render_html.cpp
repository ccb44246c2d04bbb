#include <cstdio>
#include <ctime>

#include "report/render.h"
#include "report/svg.h"

namespace kr7q::report {

namespace {

// Print-friendly, no web font, no image: the page stands alone.
constexpr const char* kStyle = R"css(
:root { --ink: #1b1f24; --muted: #5b6470; --line: #d5dae0; --bar: #3b6ea5; --fail: #c0392b; --error: #e08e0b;
        --ok: #2e7d32; --bg: #ffffff; --band: #f4f6f8; }
* { box-sizing: border-box; }
body { font: 14px/1.45 system-ui, "DejaVu Sans", sans-serif; color: var(--ink); background: var(--bg);
       margin: 0 auto; max-width: 1180px; padding: 24px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 2px solid var(--line); padding-bottom: 4px; }
h3 { font-size: 15px; margin: 18px 0 6px; }
p.meta { color: var(--muted); margin: 0 0 12px; }
section, article, figure, .pair { break-inside: avoid; page-break-inside: avoid; }
.cards { display: flex; flex-wrap: wrap; gap: 10px; margin: 12px 0; }
.card { background: var(--band); border-radius: 6px; padding: 10px 14px; min-width: 130px; }
.card .k { color: var(--muted); font-size: 12px; text-transform: uppercase; letter-spacing: .04em; }
.card .v { font-size: 22px; font-weight: 600; }
.pair { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.pair > svg { flex: 1 1 560px; max-width: 660px; }
.pair > .numbers { flex: 1 1 300px; }
table { border-collapse: collapse; font-size: 13px; }
th, td { border-bottom: 1px solid var(--line); padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: var(--band); font-weight: 600; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
.small { font-size: 12px; }
.bad { color: var(--fail); font-weight: 600; }
.good { color: var(--ok); font-weight: 600; }
svg.chart { width: 100%; height: auto; background: #fff; }
svg .grid { stroke: #e7eaee; stroke-width: 1; }
svg .axis { stroke: #7a828c; stroke-width: 1; }
svg .bar { fill: var(--bar); }
svg .out { fill: #8e44ad; }
svg .fail { fill: var(--fail); }
svg .error { fill: var(--error); }
svg .limit { stroke: var(--fail); stroke-width: 1.5; stroke-dasharray: 5 3; }
svg .mean { stroke: var(--ok); stroke-width: 2; }
svg .range { stroke: #9fb6d0; stroke-width: 2; }
svg .trend { fill: none; stroke: var(--bar); stroke-width: 1.5; }
svg .dot { fill: var(--bar); }
svg text { font: 11px system-ui, "DejaVu Sans", sans-serif; fill: var(--ink); }
svg text.tick { fill: var(--muted); }
svg text.mark { font-weight: 600; }
details summary { cursor: default; color: var(--muted); }
footer { margin-top: 32px; color: var(--muted); font-size: 12px; }
@media print { body { padding: 0; max-width: none; } details { display: block; } }
)css";

std::string h(const std::string& s) { return html_text(s); }
std::string n(int64_t v) { return std::to_string(v); }
std::string opt(const std::optional<double>& v) { return v ? number_text(*v, 4) : "-"; }

std::string td(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + text + "</td>";
}
std::string th(const std::string& text, bool number = false) {
  return std::string(number ? "<th class=\"n\">" : "<th>") + text + "</th>";
}

std::string card(const char* id, const std::string& key, const std::string& value, const std::string& note = "") {
  return std::string("<div class=\"card\"><div class=\"k\">") + key + "</div><div class=\"v\" id=\"" + id + "\">" +
         value + "</div>" + (note.empty() ? "" : "<div class=\"small\">" + note + "</div>") + "</div>";
}

std::string yield_cells(const YieldFigures& y) {
  return td(n(y.runs), true) + td(n(y.units), true) + td(percent(y.first_pass_yield()), true) +
         td(percent(y.final_yield()), true) + td(n(y.retests), true) + td(percent(y.retest_rate()), true);
}

std::string verdict_cell(const std::string& v) {
  if (v.empty()) return td("-");
  const char* cls = v == "pass" ? "good" : "bad";
  return std::string("<td class=\"") + cls + "\">" + h(v) + "</td>";
}

std::string id_of(size_t i) { return "m" + std::to_string(i + 1); }

void headline(const ReportData& d, std::ostream& out) {
  const YieldFigures& y = d.headline;
  out << "<section id=\"headline\"><h2>Headline</h2><div class=\"cards\">"
      << card("head-units", "Units", n(y.units)) << card("head-runs", "Runs", n(y.runs),
                 y.unidentified > 0 ? n(y.unidentified) + " without an IMEI" : "")
      << card("head-fpy", "First-pass yield", percent(y.first_pass_yield()),
              n(y.first_pass) + " of " + n(y.units) + " units")
      << card("head-final", "Final yield", percent(y.final_yield()), n(y.final_pass) + " of " + n(y.units) + " units")
      << card("head-retest", "Retest rate", percent(y.retest_rate()), n(y.retests) + " of " + n(y.runs) + " runs")
      << "</div><table class=\"figures\"><tr>" << th("Period") << "<td id=\"head-period\">" << h(local_time(d.first_ms))
      << " to " << h(local_time(d.last_ms)) << " (" << h(d.zone) << ")</td></tr><tr>" << th("Sessions")
      << "<td id=\"head-sessions\">" << d.sessions << "</td></tr><tr>" << th("Benches") << "<td id=\"head-benches\">"
      << d.benches.size() << ": ";
  bool first = true;
  for (const auto& b : d.benches) out << (first ? "" : ", ") << h(b), first = false;
  out << "</td></tr><tr>" << th("Plans") << "<td id=\"head-plans\">" << d.plans.size() << ": ";
  first = true;
  for (const auto& p : d.plans) out << (first ? "" : ", ") << h(p), first = false;
  out << "</td></tr></table></section>\n";
}

void yields(const ReportData& d, std::ostream& out) {
  std::vector<Bar> bars;
  for (const DayRow& r : d.days) bars.push_back({r.day.substr(5), r.runs ? static_cast<double>(r.pass) / r.runs : 0});
  out << "<section id=\"by-day\"><h2>Yield by day</h2><p class=\"meta\">Runs that passed over runs, by local day ("
      << h(d.zone) << ").</p><div class=\"pair\">" << bar_chart_svg(bars, 1.0, true, "Yield by day")
      << "<div class=\"numbers\"><table><tr>" << th("Day") << th("Runs", true) << th("Pass", true)
      << th("Fail", true) << th("Error", true) << th("Other", true) << th("Yield", true) << "</tr>";
  for (const DayRow& r : d.days)
    out << "<tr>" << td(h(r.day)) << td(n(r.runs), true) << td(n(r.pass), true) << td(n(r.fail), true)
        << td(n(r.error), true) << td(n(r.other), true)
        << td(percent(r.runs ? static_cast<double>(r.pass) / r.runs : 0), true) << "</tr>";
  out << "</table></div></div></section>\n";

  out << "<section id=\"by-bench\"><h2>Yield by bench and plan</h2><table id=\"bench-plan\"><tr>" << th("Bench")
      << th("Plan") << th("Runs", true) << th("Units", true) << th("First-pass yield", true)
      << th("Final yield", true) << th("Retests", true) << th("Retest rate", true) << "</tr>";
  for (const BenchPlanRow& r : d.bench_plans)
    out << "<tr>" << td(h(r.bench)) << td(h(r.plan)) << yield_cells(r.yield) << "</tr>";
  out << "</table></section>\n";
}

void failures(const ReportData& d, std::ostream& out) {
  std::vector<ParetoBar> bars;
  for (size_t i = 0; i < d.failures.size() && i < 15; ++i)
    bars.push_back({d.failures[i].step, static_cast<double>(d.failures[i].fails),
                    static_cast<double>(d.failures[i].errors)});
  out << "<section id=\"failures\"><h2>Failures by step</h2><p class=\"meta\">Every step that ended FAIL or ERROR in a run "
         "(a retried step by its last attempt), most FAIL first; FAIL (a limit missed, red) apart from ERROR (the step could not be done, amber).</p>";
  if (d.failures.empty()) {
    out << "<p>No step failed.</p></section>\n";
    return;
  }
  out << "<div class=\"pair\">" << pareto_svg(bars, "Failures by step") << "<div class=\"numbers\"><table><tr>"
      << th("Step") << th("Plan") << th("FAIL", true) << th("ERROR", true) << "</tr>";
  for (const FailureRow& r : d.failures)
    out << "<tr>" << td(h(r.step)) << td(h(r.plan)) << td(n(r.fails), true) << td(n(r.errors), true) << "</tr>";
  out << "</table></div></div></section>\n";
}

void measures(const ReportData& d, std::ostream& out) {
  out << "<section id=\"measurements\"><h2>Measurements</h2><p class=\"meta\">Every numeric reading of a plan step, "
         "all attempts. Standard deviation with n - 1; Cpk = min(USL - mean, mean - LSL) / (3 sd), from the one "
         "limit when only one is given, \"-\" under 30 readings or with no spread.</p>";
  out << "<table id=\"measure-table\"><tr>" << th("Step") << th("Plan") << th("Unit") << th("n", true)
      << th("Mean", true) << th("SD", true) << th("Min", true) << th("Max", true) << th("LSL", true)
      << th("USL", true) << th("Cpk", true) << "</tr>";
  for (size_t i = 0; i < d.measures.size(); ++i) {
    const MeasureRow& m = d.measures[i];
    out << "<tr>" << td("<a href=\"#" + id_of(i) + "\">" + h(m.step) + "</a>") << td(h(m.plan))
        << td(h(m.unit.empty() ? "-" : m.unit)) << td(n(m.stats.n()), true)
        << td(number_text(m.stats.mean(), 4), true) << td(number_text(m.stats.sd(), 4), true)
        << td(number_text(m.stats.min(), 4), true) << td(number_text(m.stats.max(), 4), true)
        << td(m.equals ? "= " + number_text(*m.equals, 4) : opt(m.low), true)
        << td(m.equals ? "= " + number_text(*m.equals, 4) : opt(m.high), true)
        << "<td class=\"n cpk\">" << (m.cpk ? number_text(*m.cpk, 2) : "-") << "</td></tr>";
  }
  out << "</table>";
  for (size_t i = 0; i < d.measures.size(); ++i) {
    const MeasureRow& m = d.measures[i];
    const std::string title = m.step + (m.unit.empty() ? "" : " (" + m.unit + ")");
    out << "<article id=\"" << id_of(i) << "\"><h3>" << h(title) << " <span class=\"small\">" << h(m.plan)
        << "</span></h3><div class=\"pair\">"
        << histogram_svg(m.bins, m.low, m.high, m.stats.mean(), "Histogram of " + title)
        << "<div class=\"numbers\"><table class=\"small\"><tr>" << th("From", true) << th("To", true)
        << th("Readings", true) << "</tr>";
    for (size_t b = 0; b < m.bins.size(); ++b) {
      const auto& bin = m.bins[b];
      const bool end_bin = bin.from == bin.to;
      // Empty inner bins are left out of the table (the chart shows them).
      if (bin.count == 0 && !end_bin) continue;
      const std::string from = end_bin && b == 0 ? "below" : number_text(bin.from, 4);
      const std::string to = end_bin && b != 0 ? "above" : number_text(bin.to, 4);
      out << "<tr>" << td(from, true) << td(to, true) << td(n(bin.count), true) << "</tr>";
    }
    out << "</table></div></div><div class=\"pair\">" << run_chart_svg(m.buckets, m.low, m.high, "Run chart of " + title)
        << "<div class=\"numbers\"><details><summary>" << m.buckets.size()
        << " time buckets (mean, minimum, maximum)</summary><table class=\"small\"><tr>" << th("From") << th("n", true)
        << th("Mean", true) << th("Min", true) << th("Max", true) << "</tr>";
    for (const auto& b : m.buckets)
      out << "<tr>" << td(h(local_time(b.from_ms))) << td(n(b.n), true) << td(number_text(b.mean, 4), true)
          << td(number_text(b.min, 4), true) << td(number_text(b.max, 4), true) << "</tr>";
    out << "</table></details></div></div></article>\n";
  }
  out << "</section>\n";
}

void handsets(const ReportData& d, std::ostream& out) {
  out << "<section id=\"handsets\"><h2>Handsets</h2><table id=\"handset-table\"><tr>" << th("IMEI")
      << th("Visits", true) << th("First seen") << th("Last seen") << th("Last verdict") << th("Trim writes", true)
      << th("Backups", true) << th("Restores", true) << th("Saves", true) << "</tr>";
  for (const HandsetRow& r : d.handsets)
    out << "<tr>" << td(h(r.imei)) << td(n(r.visits), true) << td(h(local_time(r.first_ms)))
        << td(h(local_time(r.last_ms))) << verdict_cell(r.last_verdict) << td(n(r.trims), true)
        << td(n(r.backups), true) << td(n(r.restores), true) << td(n(r.saves), true) << "</tr>";
  out << "</table></section>\n";
  if (d.history_imei.empty()) return;
  out << "<section id=\"history\"><h2>History of " << h(d.history_imei) << "</h2><table><tr>" << th("Time")
      << th("Bench") << th("Operator") << th("Job or mode") << th("Verdict") << th("What was done") << "</tr>";
  for (const Visit& v : d.history) {
    std::string done;
    for (const TrimFact& t : v.trims) done += "trim " + h(t.item) + " = " + h(t.value) + "<br>";
    for (const BackupFact& b : v.backups)
      done += "backup " + h(b.file) + (b.ok ? " ok" : " failed") + " (" + n(b.items) + " items)<br>";
    for (const RestoreFact& r : v.restores)
      done += "restore " + h(r.file) + ": " + n(r.verified) + " of " + n(r.items) + " verified, checksum " +
              h(r.checksum_state.empty() ? "?" : r.checksum_state) + "<br>";
    if (v.saves > 0) done += "saved" + (v.save_after.empty() ? "" : " after a " + h(v.save_after) + " restore") + "<br>";
    if (!v.identity_change.empty()) done += "<span class=\"bad\">identity changed: " + h(v.identity_change) + "</span>";
    out << "<tr>" << td(h(local_time(v.start_ms))) << td(h(v.bench)) << td(h(v.op.empty() ? "-" : v.op))
        << td(h(v.what) + (v.plan.empty() ? "" : "<br><span class=\"small\">" + h(v.plan) + "</span>"))
        << verdict_cell(v.verdict) << td(done.empty() ? "-" : done) << "</tr>";
  }
  out << "</table>" << (d.history_cut ? "<p>Later visits are not shown.</p>" : "") << "</section>\n";
}

void benches(const ReportData& d, std::ostream& out) {
  out << "<section id=\"benches\"><h2>Service benches</h2><p class=\"meta\">Sessions by job or mode, and the rate of "
         "NAKs and time-outs per 1 000 commands: a failing adapter or cable stands out.</p><table id=\"bench-table\">"
         "<tr>"
      << th("Bench") << th("Sessions", true);
  for (const auto& k : d.kinds) out << th(h(k), true);
  out << th("Commands", true) << th("NAKs / 1 000", true) << th("Time-outs / 1 000", true) << "</tr>";
  for (const BenchRow& b : d.bench_rows) {
    out << "<tr>" << td(h(b.bench)) << td(n(b.sessions), true);
    for (const auto& k : d.kinds) {
      const auto it = b.by_kind.find(k);
      out << td(it == b.by_kind.end() ? "0" : n(it->second), true);
    }
    char nak[32], to[32];
    std::snprintf(nak, sizeof nak, "%.1f", b.naks_per_1000());
    std::snprintf(to, sizeof to, "%.1f", b.time_outs_per_1000());
    out << td(n(b.commands), true) << td(nak, true) << td(to, true) << "</tr>";
  }
  out << "</table></section>\n";
}

void damaged(const ReportData& d, std::ostream& out) {
  out << "<section id=\"damaged\"><h2>Damaged lines</h2><p><span id=\"damaged-count\">" << d.damaged
      << "</span> damaged line" << (d.damaged == 1 ? "" : "s") << " skipped"
      << (d.damaged > static_cast<int64_t>(d.first_damaged.size()) ? "; the first " + n(static_cast<int64_t>(d.first_damaged.size())) + ":" : "")
      << "</p>";
  if (!d.first_damaged.empty()) {
    out << "<table><tr>" << th("File") << th("Line", true) << th("Why") << "</tr>";
    for (const DamagedLine& l : d.first_damaged)
      out << "<tr>" << td(h(l.file)) << td(n(l.line), true) << td(h(l.why)) << "</tr>";
    out << "</table>";
  }
  out << "</section>\n";
}

}  // namespace

void write_html(const ReportData& d, const PageInfo& info, std::ostream& out) {
  const std::time_t made = static_cast<std::time_t>(info.made_ms / 1000);
  std::tm tm{};
  ::localtime_r(&made, &tm);
  char made_text[64];
  std::strftime(made_text, sizeof made_text, "%Y-%m-%d %H:%M %Z", &tm);
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>KR7Q yield and calibration report</title><style>"
      << kStyle << "</style></head><body>\n<header><h1>KR7Q yield and calibration report</h1><p class=\"meta\">"
      << h(local_time(d.first_ms)) << " to " << h(local_time(d.last_ms)) << ", local time " << h(d.zone) << "; "
      << d.sessions << " sessions from " << h(info.sources) << "</p></header>\n";
  headline(d, out);
  yields(d, out);
  failures(d, out);
  measures(d, out);
  handsets(d, out);
  benches(d, out);
  damaged(d, out);
  out << "<footer>Made by " << h(info.generator) << " on " << h(made_text) << ".</footer>\n</body></html>\n";
}

}  // namespace kr7q::report

#include "report/aggregate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kr7q::report {

namespace {

std::tm local_tm(int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::string local_day(int64_t ms) {
  const std::tm tm = local_tm(ms);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// What the session was: its job, else the screen mode it ran in.
std::string session_kind(const SessionFacts& s) {
  if (!s.job.empty()) return s.job;
  if (s.is_plan_run()) return "run";
  return s.mode.empty() ? "?" : s.mode;
}

// The differences of two identities, "software KR7Q01... -> KR7Q02...".
std::string identity_change(const IdentityFact& a, const IdentityFact& b) {
  std::string out;
  const auto field = [&](const char* what, const std::string& x, const std::string& y) {
    if (x == y) return;
    if (!out.empty()) out += "; ";
    out += std::string(what) + " " + (x.empty() ? "-" : x) + " -> " + (y.empty() ? "-" : y);
  };
  field("software", a.sw_version, b.sw_version);
  field("product type", a.product_type, b.product_type);
  field("product number 1", a.product_1, b.product_1);
  field("product number 2", a.product_2, b.product_2);
  field("trim form", a.trim_form, b.trim_form);
  return out;
}

// What the summary's totals take of a plan run: its steps by number, the
// last attempt deciding each.
RunFacts run_facts(const SessionFacts& s) {
  RunFacts r;
  r.plan = s.plan_name.empty() ? "(unnamed plan)" : s.plan_name;
  r.sha256 = s.plan_sha;
  r.imei = s.imei;
  r.start_ms = s.start_ms;
  r.verdict = s.verdict;
  for (const StepFact& st : s.steps) {
    const auto same = std::find_if(r.steps.begin(), r.steps.end(), [&](const StepFacts& f) {
      return f.number == st.number && f.name == st.name;
    });
    if (same == r.steps.end()) {
      r.steps.push_back({st.number, st.name, st.verdict, 1});
    } else {
      same->verdict = st.verdict;
      ++same->attempts;
    }
  }
  return r;
}

}  // namespace

bool Filter::matches(const SessionFacts& s) const {
  if (since_ms && s.start_ms < *since_ms) return false;
  if (until_ms && s.start_ms > *until_ms) return false;
  if (!plan.empty() && s.plan_name != plan) return false;
  if (!bench.empty() && s.bench != bench) return false;
  if (!imei.empty() && s.imei != imei) return false;
  if (!op.empty() && s.op != op) return false;
  return true;
}

std::string plan_label(const std::string& name, const std::string& sha) {
  const std::string n = name.empty() ? "(unnamed plan)" : name;
  return sha.empty() ? n : n + " (" + sha.substr(0, 8) + ")";
}

std::string local_time(int64_t ms) {
  if (ms == 0) return "-";
  const std::tm tm = local_tm(ms);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", fraction * 100.0);
  return buf;
}

std::string number_text(double v, int digits) {
  if (!std::isfinite(v)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

Report::Report(Filter filter) : filter_(std::move(filter)) { d_.history_imei = filter_.imei; }

void Report::damaged(const std::string& file, int64_t line, const std::string& why) {
  ++d_.damaged;
  if (d_.first_damaged.size() < kNamedDamaged) d_.first_damaged.push_back({file, line, why});
}

void Report::session(const SessionFacts& s) {
  if (!filter_.matches(s)) return;
  ++d_.sessions;
  if (d_.sessions == 1 || s.start_ms < d_.first_ms) d_.first_ms = s.start_ms;
  if (d_.sessions == 1 || s.start_ms > d_.last_ms) d_.last_ms = s.start_ms;
  const std::string bench = s.bench.empty() ? "?" : s.bench;
  d_.benches.insert(bench);
  const std::string kind = session_kind(s);
  d_.kinds.insert(kind);

  BenchRow& b = benches_[bench];
  b.bench = bench;
  ++b.sessions;
  ++b.by_kind[kind];
  b.commands += s.commands;
  b.naks += s.naks;
  b.time_outs += s.time_outs;

  const std::string plan = s.is_plan_run() ? plan_label(s.plan_name, s.plan_sha) : "";
  if (s.is_plan_run()) {
    d_.plans.insert(plan);
    const bool passed = s.verdict == "pass";
    const RunFacts run = run_facts(s);
    totals_.add(run);
    auto& bench_totals = bench_totals_[bench];
    if (!bench_totals) bench_totals = std::make_unique<PlanTotals>();
    bench_totals->add(run);
    DayRow& day = days_[local_day(s.start_ms)];
    ++day.runs;
    if (passed) ++day.pass;
    else if (s.verdict == "fail") ++day.fail;
    else if (s.verdict == "error") ++day.error;
    else ++day.other;

    // Every attempt's reading is a reading.
    for (const StepFact& st : s.steps) {
      if (!st.value) continue;
      auto [it, fresh] = measures_.try_emplace({plan, st.name});
      Measure& m = it->second;
      if (fresh) {
        m.plan = plan;
        m.step = st.name;
        m.unit = st.unit;
        m.low = st.low;
        m.high = st.high;
        m.equals = st.equals;
        m.hist = Histogram(st.low, st.high);
      }
      m.stats.add(*st.value);
      m.hist.add(*st.value);
      m.chart.add(st.ms, *st.value);
    }
  }

  if (!s.imei.empty()) {
    HandsetRow& h = handsets_[s.imei];
    if (h.visits == 0 || s.start_ms < h.first_ms) h.first_ms = s.start_ms;
    if (h.visits == 0 || s.start_ms >= h.last_ms) {
      h.last_ms = s.start_ms;
      if (!s.verdict.empty()) h.last_verdict = s.verdict;
    }
    h.imei = s.imei;
    ++h.visits;
    h.trims += static_cast<int64_t>(s.trims.size());
    h.backups += static_cast<int64_t>(s.backups.size());
    h.restores += static_cast<int64_t>(s.restores.size());
    h.saves += s.saves;
  }

  if (!filter_.imei.empty()) {
    if (d_.history.size() >= kMaxVisits) {
      d_.history_cut = true;
      return;
    }
    Visit v;
    v.start_ms = s.start_ms;
    v.bench = bench;
    v.op = s.op;
    v.what = kind;
    v.plan = plan;
    v.verdict = s.verdict;
    v.trims = s.trims;
    v.backups = s.backups;
    v.restores = s.restores;
    v.saves = s.saves;
    v.save_after = s.save_after;
    if (s.has_identity) v.identity = s.identity;
    d_.history.push_back(std::move(v));
  }
}

ReportData Report::data() const {
  ReportData d = d_;
  // The headline: the plans' totals added up; the failures: every step that
  // failed or erred, in the summary's order (most FAIL, then most ERROR).
  for (const PlanTotal& t : totals_.result()) {
    d.headline += yield_of(t);
    for (const StepTally& st : t.top_failing(t.steps.size()))
      d.failures.push_back({plan_label(t.plan, t.sha256), st.name, st.fail, st.error});
  }
  std::stable_sort(d.failures.begin(), d.failures.end(), [](const FailureRow& a, const FailureRow& b) {
    return a.fails != b.fails ? a.fails > b.fails : a.errors > b.errors;
  });
  if (d.sessions > 0) {
    const std::tm tm = local_tm(d.first_ms);
    char name[64], offset[16];
    std::strftime(name, sizeof name, "%Z", &tm);
    std::strftime(offset, sizeof offset, "%z", &tm);
    d.zone = std::string(name) + " (UTC" + offset + ")";
  }
  for (const auto& [day, row] : days_) {
    DayRow r = row;
    r.day = day;
    d.days.push_back(r);
  }
  for (const auto& [bench, totals] : bench_totals_)
    for (const PlanTotal& t : totals->result()) d.bench_plans.push_back({bench, plan_label(t.plan, t.sha256), yield_of(t)});
  for (const auto& [key, m] : measures_) {
    MeasureRow r;
    r.plan = m.plan;
    r.step = m.step;
    r.unit = m.unit;
    r.stats = m.stats;
    r.low = m.low;
    r.high = m.high;
    r.equals = m.equals;
    r.cpk = cpk(m.stats.n(), m.stats.mean(), m.stats.sd(), m.low, m.high);
    r.bins = m.hist.bins();
    r.buckets = m.chart.buckets();
    d.measures.push_back(std::move(r));
  }
  for (const auto& [imei, h] : handsets_) d.handsets.push_back(h);
  std::sort(d.handsets.begin(), d.handsets.end(),
            [](const HandsetRow& a, const HandsetRow& b) { return a.imei < b.imei; });
  std::stable_sort(d.history.begin(), d.history.end(),
                   [](const Visit& a, const Visit& b) { return a.start_ms < b.start_ms; });
  // What changed is told once the visits are in time order.
  const IdentityFact* before = nullptr;
  for (Visit& v : d.history) {
    if (!v.identity) continue;
    if (before && !(*before == *v.identity)) v.identity_change = identity_change(*before, *v.identity);
    before = &*v.identity;
  }
  for (const auto& [name, b] : benches_) d.bench_rows.push_back(b);
  return d;
}

}  // namespace kr7q::report

// The report's figures from a week of records: yields, failures, readings,
// handsets, benches, damaged lines, filters, and the page's escaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/aggregate.h"
#include "report/record_files.h"
#include "record/summary.h"
#include "record/totals.h"
#include "report/render.h"
#include "support/line_week.h"
#include "support/report_fixture.h"
#include "support/test_dir.h"

namespace kr7q::report {
namespace {

using kr7q::testing::SchemaTwoSession;
using kr7q::testing::WeekFixture;

// Local days in a fixed zone without daylight saving (no tzdata needed).
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kr7q::testing::fresh_test_dir("kr7q-report"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  ReportData read(const Filter& f = {}) {
    Report r(f);
    std::ostringstream err;
    EXPECT_EQ(read_record_dirs({dir_.string()}, r, err), 0) << err.str();
    return r.data();
  }

  kr7q::testing::ScopedTimeZone zone_{"CET-1"};
  std::filesystem::path dir_;
};

// Mean and sample deviation the long way, two passes.
std::pair<double, double> mean_sd(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  const double mean = sum / static_cast<double>(v.size());
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  return {mean, std::sqrt(sq / static_cast<double>(v.size() - 1))};
}

const MeasureRow* measure(const ReportData& d, const std::string& step) {
  for (const MeasureRow& m : d.measures)
    if (m.step == step) return &m;
  return nullptr;
}

TEST_F(ReportTest, WeekOfTheLineCountedAsWorkedOut) {
  const WeekFixture w = kr7q::testing::write_week_fixture(dir_);
  const ReportData d = read();

  // 60 units, 6 retests; 6 battery failures and 2 SIM errors on the first run,
  // the 6 pass on their retest.
  EXPECT_EQ(d.sessions, 66);
  EXPECT_EQ(d.headline.runs, 66);
  EXPECT_EQ(d.headline.units, 60);
  EXPECT_EQ(d.headline.first_pass, 52);
  EXPECT_EQ(d.headline.final_pass, 58);
  EXPECT_EQ(d.headline.retests, 6);
  EXPECT_EQ(percent(d.headline.first_pass_yield()), "86.7 %");
  EXPECT_EQ(percent(d.headline.final_yield()), "96.7 %");
  EXPECT_EQ(percent(d.headline.retest_rate()), "9.1 %");
  EXPECT_EQ(w.first_pass, 52);
  EXPECT_EQ(d.benches.size(), 2u);
  EXPECT_EQ(d.plans.size(), 1u);
  EXPECT_EQ(d.zone, "CET (UTC+0100)");

  // Five local days of 12 units; the retests fall on their unit's day.
  ASSERT_EQ(d.days.size(), 5u);
  EXPECT_EQ(d.days[0].day, "2026-12-21");
  EXPECT_EQ(d.days[0].runs, 12 + 1);  // unit 9's retest
  EXPECT_EQ(d.days[1].fail, 1);
  EXPECT_EQ(d.days[1].error, 1);      // unit 17

  // Most FAIL first, ERROR apart.
  ASSERT_EQ(d.failures.size(), 2u);
  EXPECT_EQ(d.failures[0].step, "battery voltage");
  EXPECT_EQ(d.failures[0].fails, 6);
  EXPECT_EQ(d.failures[0].errors, 0);
  EXPECT_EQ(d.failures[1].step, "SIM status");
  EXPECT_EQ(d.failures[1].errors, 2);

  // Readings: the same figures as two passes over what was written.
  const MeasureRow* rssi = measure(d, "RSSI");
  ASSERT_NE(rssi, nullptr);
  const auto [mean, sd] = mean_sd(w.rssi);
  EXPECT_EQ(rssi->stats.n(), 66);
  EXPECT_NEAR(rssi->stats.mean(), mean, 1e-9);
  EXPECT_NEAR(rssi->stats.sd(), sd, 1e-9);
  ASSERT_TRUE(rssi->cpk.has_value());
  EXPECT_NEAR(*rssi->cpk, std::min(-70 - mean, mean + 100) / (3 * sd), 1e-9);
  EXPECT_EQ(rssi->unit, "dBm");
  int64_t binned = 0;
  for (const auto& b : rssi->bins) binned += b.count;
  EXPECT_EQ(binned, 66);
  // The run chart shows the drift toward the upper limit.
  ASSERT_GE(rssi->buckets.size(), 5u);
  EXPECT_LT(rssi->buckets.front().mean, rssi->buckets.back().mean - 10);

  // Handsets: a retested unit has two visits, its last verdict pass.
  ASSERT_EQ(d.handsets.size(), 60u);
  const auto h9 = std::find_if(d.handsets.begin(), d.handsets.end(),
                               [](const HandsetRow& h) { return h.imei == kr7q::testing::fixture_imei(9); });
  ASSERT_NE(h9, d.handsets.end());
  EXPECT_EQ(h9->visits, 2);
  EXPECT_EQ(h9->last_verdict, "pass");

  // The bad cable of bench-B stands out.
  ASSERT_EQ(d.bench_rows.size(), 2u);
  EXPECT_EQ(d.bench_rows[0].bench, "bench-A");
  EXPECT_EQ(d.bench_rows[0].naks, 0);
  EXPECT_EQ(d.bench_rows[1].commands, w.commands_b);
  EXPECT_NEAR(d.bench_rows[1].naks_per_1000(), 1000.0 * w.naks_b / w.commands_b, 1e-9);
  EXPECT_GT(d.bench_rows[1].time_outs_per_1000(), 100);
}

// The week as the station itself records it: plan runs on the simulated
// handsets, the records written by the station's own writer.
TEST_F(ReportTest, PlanRunsOnTheSimulatedHandsetsCountedAsTheyCameOut) {
  const kr7q::testing::LineWeek w = kr7q::testing::run_line_week(dir_);
  ASSERT_EQ(w.runs, 66);
  ASSERT_EQ(w.first_pass, 52);
  ASSERT_EQ(w.final_pass, 58);
  const ReportData d = read();
  EXPECT_EQ(d.damaged, 0);
  EXPECT_EQ(d.sessions, w.runs);
  EXPECT_EQ(d.headline.runs, w.runs);
  EXPECT_EQ(d.headline.units, w.units);
  EXPECT_EQ(d.headline.first_pass, w.first_pass);
  EXPECT_EQ(d.headline.final_pass, w.final_pass);
  EXPECT_EQ(d.headline.retests, w.retests);
  ASSERT_EQ(d.plans.size(), 1u);
  EXPECT_EQ(d.plans.begin()->substr(0, 18), "KR7Q bench check (");  // the plan's SHA-256 named
  ASSERT_GE(d.failures.size(), 2u);
  EXPECT_EQ(d.failures[0].step, "battery voltage");
  EXPECT_EQ(d.failures[0].fails, w.battery_fails);
  EXPECT_EQ(d.failures[1].step, "SIM status");
  EXPECT_EQ(d.failures[1].errors, w.sim_errors);

  const MeasureRow* rssi = measure(d, "RSSI");
  ASSERT_NE(rssi, nullptr);
  EXPECT_EQ(rssi->unit, "dBm");
  EXPECT_EQ(rssi->stats.n(), w.runs);
  EXPECT_EQ(rssi->high, -70.0);
  EXPECT_TRUE(rssi->cpk.has_value());
  // The drift: the readings climb from about -88 toward the limit.
  EXPECT_LT(rssi->stats.min(), -86.5);
  EXPECT_GT(rssi->stats.max(), -81.0);
  EXPECT_LT(rssi->buckets.front().mean + 3, rssi->buckets.back().mean);
  const MeasureRow* battery = measure(d, "battery voltage");
  ASSERT_NE(battery, nullptr);
  EXPECT_EQ(battery->low, 3600.0);
  int64_t below = 0;
  for (const auto& b : battery->bins) below += b.to <= 3600.0 ? b.count : 0;
  EXPECT_EQ(below, w.battery_fails) << "the low readings fall in the bins under the lower limit";

  // bench-B's cable: the lost answers are its time-outs.
  ASSERT_EQ(d.bench_rows.size(), 2u);
  EXPECT_EQ(d.bench_rows[0].time_outs, 0);
  EXPECT_GE(d.bench_rows[1].time_outs, w.sim_errors);
  EXPECT_EQ(d.bench_rows[1].by_kind.at("run"), 36);
}

// The headline is the summary's totals: every file read by the summary's
// reader into its totals gives the same figures, plan by plan added up.
TEST_F(ReportTest, HeadlineIsTheSummarysTotals) {
  const std::filesystem::path a = dir_ / "bench-line", b = dir_ / "other-plan";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  kr7q::testing::run_line_week(a);
  kr7q::testing::write_week_fixture(b);  // another plan version's week, in a directory of its own
  PlanTotals totals;
  for (const auto& d : {a, b}) {
    for (const auto& e : std::filesystem::directory_iterator(d)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream err;
      totals.add(summarize(in, e.path().string(), err).run);
    }
  }
  YieldFigures want;
  int64_t fails = 0;
  for (const PlanTotal& t : totals.result()) {
    want.runs += t.runs;
    want.units += t.units;
    want.first_pass += t.first_pass;
    want.final_pass += t.final_pass;
    want.retests += t.retests;
    for (const StepTally& st : t.steps) fails += st.fail;
  }
  Report r{Filter{}};
  std::ostringstream err;
  ASSERT_EQ(read_record_dirs({a.string(), b.string()}, r, err), 0) << err.str();
  const ReportData d = r.data();
  EXPECT_EQ(d.plans.size(), 2u);
  EXPECT_EQ(d.headline.runs, want.runs);
  EXPECT_EQ(d.headline.units, want.units);
  EXPECT_EQ(d.headline.first_pass, want.first_pass);
  EXPECT_EQ(d.headline.final_pass, want.final_pass);
  EXPECT_EQ(d.headline.retests, want.retests);
  EXPECT_EQ(d.headline.runs, 132);
  EXPECT_EQ(d.headline.units, 120);  // the same IMEIs, but a unit per plan
  int64_t report_fails = 0;
  for (const FailureRow& f : d.failures) report_fails += f.fails;
  EXPECT_EQ(report_fails, fails);
}

TEST_F(ReportTest, FiltersTakeTheirSessionsOnly) {
  kr7q::testing::write_week_fixture(dir_);
  // One filter at a time: which field, and its value.
  const auto only = [](std::string Filter::*field, const std::string& value) {
    Filter f;
    f.*field = value;
    return f;
  };
  // The summary's reading of --since and --until, as the command line gives them to the report.
  const auto when = [](const char* text, bool until) {
    int64_t ms = 0;
    std::string why;
    EXPECT_TRUE(parse_filter_time(text, until, &ms, &why)) << why;
    return std::optional<int64_t>(ms);
  };
  const auto from_to = [](std::optional<int64_t> since, std::optional<int64_t> until) {
    Filter f;
    f.since_ms = since;
    f.until_ms = until;
    return f;
  };
  const struct {
    const char* what;
    Filter filter;
    int64_t sessions, units;
  } cases[] = {
      {"bench-A: the even units, never retested", only(&Filter::bench, "bench-A"), 30, 30},
      {"anna: units 0 to 29 and the retests of 9, 19, 29", only(&Filter::op, "anna"), 33, 30},
      {"the first local day", from_to(std::nullopt, when("2026-12-21", true)), 13, 12},
      {"from the third day", from_to(when("2026-12-23", false), std::nullopt), 40, 36},
      {"from a stamp with its zone", from_to(when("2026-12-25T08:30+01:00", false), std::nullopt), 14, 12},
      {"one handset", only(&Filter::imei, kr7q::testing::fixture_imei(19)), 2, 1},
      {"another plan", only(&Filter::plan, "software release"), 0, 0},
  };
  for (const auto& c : cases) {
    const ReportData d = read(c.filter);
    EXPECT_EQ(d.sessions, c.sessions) << c.what;
    EXPECT_EQ(d.headline.units, c.units) << c.what;
  }
}

TEST_F(ReportTest, HandsetHistoryWithTrimsBackupsRestoresAndIdentityChanges) {
  const std::string imei = "490154203237518";
  {
    SchemaTwoSession s(dir_, imei, kr7q::testing::kWeekStartMs, "bench-A", "anna", "trim-backup");
    s.identity(imei);
    s.backup("backups/490154203237518.trim");
    s.end();
  }
  {
    SchemaTwoSession s(dir_, imei, kr7q::testing::kWeekStartMs + 3600000, "bench-B", "", "", "test-set");
    s.identity(imei, "KR7Q022401R0160B");  // a software update between the visits
    s.trim_write("MPL10_G", "12");
    s.save();
    s.end();
  }
  {
    SchemaTwoSession s(dir_, imei, kr7q::testing::kWeekStartMs + 7200000, "bench-B", "ben", "trim-restore");
    s.identity(imei, "KR7Q022401R0160B");
    s.restore("backups/490154203237518.trim", 151);
    s.save("verified");
    s.end();
  }
  {
    SchemaTwoSession other(dir_, "351111111111111", kr7q::testing::kWeekStartMs + 60000, "bench-A");
    other.identity("351111111111111");
    other.end();
  }
  Filter f;
  f.imei = imei;
  const ReportData d = read(f);
  ASSERT_EQ(d.history.size(), 3u);
  EXPECT_EQ(d.history[0].what, "trim-backup");
  EXPECT_EQ(d.history[0].op, "anna");
  ASSERT_EQ(d.history[0].backups.size(), 1u);
  EXPECT_TRUE(d.history[0].backups[0].ok);
  EXPECT_EQ(d.history[1].what, "test-set");
  EXPECT_EQ(d.history[1].identity_change, "software KR7Q012307R0150B -> KR7Q022401R0160B");
  ASSERT_EQ(d.history[1].trims.size(), 1u);
  EXPECT_EQ(d.history[1].trims[0].item, "MPL10_G");
  EXPECT_EQ(d.history[1].trims[0].value, "12");
  EXPECT_EQ(d.history[2].identity_change, "");
  ASSERT_EQ(d.history[2].restores.size(), 1u);
  EXPECT_EQ(d.history[2].restores[0].verified, 151);
  EXPECT_EQ(d.history[2].save_after, "verified");
  ASSERT_EQ(d.handsets.size(), 1u);
  EXPECT_EQ(d.handsets[0].visits, 3);
  EXPECT_EQ(d.handsets[0].trims, 1);
  EXPECT_EQ(d.handsets[0].backups, 1);
  EXPECT_EQ(d.handsets[0].restores, 1);
  EXPECT_EQ(d.handsets[0].saves, 2);

  std::ostringstream text;
  write_text(d, text);
  EXPECT_NE(text.str().find("identity changed: software KR7Q012307R0150B -> KR7Q022401R0160B"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("restore backups/490154203237518.trim verified 151 of 151 (checksum matched)"),
            std::string::npos);
}

TEST_F(ReportTest, DamagedLinesAreCountedAndTheFirst20Named) {
  {
    SchemaTwoSession s(dir_, "351111111111111", kr7q::testing::kWeekStartMs, "bench-A");
    s.identity("351111111111111");
    for (int i = 0; i < 24; ++i) s.raw(i % 2 ? "{\"t\":\"2026-12-21T08:00:00.000Z\"" : "not json at all");
    s.raw("{\"no\":\"event\"}");
    s.end();
  }
  const ReportData d = read();
  EXPECT_EQ(d.sessions, 1);
  EXPECT_EQ(d.damaged, 25);
  ASSERT_EQ(d.first_damaged.size(), 20u);
  EXPECT_EQ(d.first_damaged[0].line, 3);  // after the session and identity lines
  EXPECT_EQ(d.first_damaged[0].why, "not JSON");
  EXPECT_NE(d.first_damaged[0].file.find("351111111111111-"), std::string::npos);
}

TEST_F(ReportTest, HostileTextsShowAsText) {
  const std::string hostile = "<img src=x onerror=alert(1)>";
  {
    SchemaTwoSession s(dir_, "351111111111111", kr7q::testing::kWeekStartMs, "<b>bench</b>", "\"><script>x</script>");
    s.plan("<i>plan</i>", "", 1);
    s.identity("351111111111111");
    s.measure(1, hostile, 5, "<u>V</u>", 0, 10, "fail");
    s.verdict("<i>plan</i>", "fail");
    s.end();
  }
  const ReportData d = read();
  std::ostringstream page;
  write_html(d, {"kr7q-station test", dir_.string(), kr7q::testing::kWeekStartMs}, page);
  const std::string html = page.str();
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>bench"), std::string::npos);
  EXPECT_EQ(html.find("<i>plan"), std::string::npos);
  EXPECT_EQ(html.find("<u>V"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;bench&lt;/b&gt;"), std::string::npos);
}

TEST_F(ReportTest, TextAndPageGiveTheSameFigures) {
  kr7q::testing::write_week_fixture(dir_);
  const ReportData d = read();
  std::ostringstream text, page;
  write_text(d, text);
  write_html(d, {"kr7q-station test", dir_.string(), kr7q::testing::kWeekStartMs}, page);
  const MeasureRow* rssi = measure(d, "RSSI");
  ASSERT_NE(rssi, nullptr);
  for (const std::string& figure :
       {std::string("86.7 %"), std::string("96.7 %"), std::string("9.1 %"), number_text(*rssi->cpk, 2),
        number_text(rssi->stats.mean(), 4), number_text(rssi->stats.sd(), 4)}) {
    EXPECT_NE(text.str().find(figure), std::string::npos) << figure << "\n" << text.str();
    EXPECT_NE(page.str().find(figure), std::string::npos) << figure;
  }
  // Nothing on the page comes from elsewhere or runs.
  for (const char* banned : {"<script", "<link", "<img", "@import", "url(", "src=", "http://", "https://"})
    EXPECT_EQ(page.str().find(banned), std::string::npos) << banned;
}

}  // namespace
}  // namespace kr7q::report

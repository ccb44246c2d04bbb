// The report's statistics, held to figures worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "report/stats.h"
#include "report/svg.h"
#include "report/yield.h"
#include "support/report_fixture.h"

namespace kr7q::report {
namespace {

struct WelfordCase {
  const char* what;
  std::vector<double> readings;
  int64_t n;
  double mean, sd, min, max;
};

TEST(WelfordTest, MeanDeviationAndRangeInOnePass) {
  const WelfordCase cases[] = {
      {"none", {}, 0, 0, 0, 0, 0},
      {"one: no deviation", {-88.5}, 1, -88.5, 0, -88.5, -88.5},
      // squares about the mean 5: 9 + 1 + 1 + 9 = 20, over n - 1 = 3
      {"four", {2, 4, 6, 8}, 4, 5, std::sqrt(20.0 / 3), 2, 8},
      {"all the same", {3700, 3700, 3700}, 3, 3700, 0, 3700, 3700},
      // Far from 0 and close together: a sum of squares would cancel to
      // nothing here; squares about 1e9 + 10: 36 + 9 + 9 + 36 = 90, / 3 = 30.
      {"large offset", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 4, 1e9 + 10, std::sqrt(30.0), 1e9 + 4, 1e9 + 16},
  };
  for (const WelfordCase& c : cases) {
    Welford w;
    for (double x : c.readings) w.add(x);
    EXPECT_EQ(w.n(), c.n) << c.what;
    EXPECT_NEAR(w.mean(), c.mean, 1e-6) << c.what;
    EXPECT_NEAR(w.sd(), c.sd, 1e-6) << c.what;
    EXPECT_EQ(w.min(), c.min) << c.what;
    EXPECT_EQ(w.max(), c.max) << c.what;

    // Two halves merged give the same as one stream.
    Welford a, b;
    for (size_t i = 0; i < c.readings.size(); ++i) (i % 2 ? a : b).add(c.readings[i]);
    a.merge(b);
    EXPECT_EQ(a.n(), c.n) << c.what;
    EXPECT_NEAR(a.mean(), c.mean, 1e-6) << c.what;
    EXPECT_NEAR(a.sd(), c.sd, 1e-6) << c.what;
  }
}

struct CpkCase {
  const char* what;
  int64_t n;
  double mean, sd;
  std::optional<double> low, high;
  std::optional<double> cpk;
};

TEST(CpkTest, FromOneOrBothLimits) {
  const CpkCase cases[] = {
      {"centred: 6 / 3", 30, 10, 1, 4, 16, 2.0},
      {"nearer the upper limit: min(4, 8) / 3", 30, 12, 1, 4, 16, 4.0 / 3},
      {"nearer the lower limit: min(9, 1) / 6", 50, 5, 2, 4, 16, 1.0 / 6},
      {"upper limit only: 6 / 6", 30, 10, 2, std::nullopt, 16, 1.0},
      {"lower limit only: 3 / 6", 30, 10, 2, 7, std::nullopt, 0.5},
      {"mean past the limit: negative", 30, 17, 1, 4, 16, -1.0 / 3},
      {"RSSI: min(-70 - -80, -80 - -100) / 1.5", 100, -80, 0.5, -100, -70, 10.0 / 1.5},
      {"29 readings: none", 29, 10, 1, 4, 16, std::nullopt},
      {"no deviation: none", 30, 10, 0, 4, 16, std::nullopt},
      {"no limit: none", 30, 10, 1, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const CpkCase& c : cases) {
    const auto got = cpk(c.n, c.mean, c.sd, c.low, c.high);
    ASSERT_EQ(got.has_value(), c.cpk.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.cpk, 1e-9) << c.what;
    }
  }
}

TEST(HistogramTest, LimitsWidenedByAQuarterWithEndBins) {
  // Limits 0 and 100: the bins span -25 to 125, 24 of 6.25 each.
  Histogram h(0.0, 100.0);
  for (double x : {-30.0, -25.0, 0.0, 49.9, 50.0, 124.9, 125.0, 300.0}) h.add(x);
  const auto bins = h.bins();
  ASSERT_EQ(bins.size(), 26u);
  EXPECT_EQ(bins.front().count, 1);  // -30 below
  EXPECT_EQ(bins.back().count, 2);   // 125 and 300 above
  EXPECT_DOUBLE_EQ(bins[1].from, -25.0);
  EXPECT_DOUBLE_EQ(bins[24].to, 125.0);
  const struct {
    size_t bin;
    int64_t count;
  } expected[] = {{1, 1}, {5, 1}, {12, 1}, {13, 1}, {24, 1}, {2, 0}};
  for (const auto& e : expected) EXPECT_EQ(bins[e.bin].count, e.count) << "bin " << e.bin;
}

TEST(HistogramTest, WithoutLimitsTheBinsSpanTheReadings) {
  Histogram few;
  for (int i = 1; i <= 10; ++i) few.add(i);
  auto bins = few.bins();
  ASSERT_EQ(bins.size(), static_cast<size_t>(Histogram::kBins));
  EXPECT_DOUBLE_EQ(bins.front().from, 1.0);
  EXPECT_GE(bins.back().to, 10.0);
  int64_t total = 0;
  for (const auto& b : bins) total += b.count;
  EXPECT_EQ(total, 10);
  EXPECT_EQ(bins.front().count, 1);
  EXPECT_EQ(bins.back().count, 1);

  // Past the readings kept, the range grows both ways and nothing is lost.
  Histogram many;
  for (int i = 0; i < 5000; ++i) many.add(i % 2 ? i * 0.5 : -i * 0.25);
  bins = many.bins();
  total = 0;
  for (const auto& b : bins) total += b.count;
  EXPECT_EQ(total, 5000);
  EXPECT_LE(bins.front().from, -4998 * 0.25);
  EXPECT_GT(bins.back().to, 4999 * 0.5);
}

TEST(RunChartTest, AtMost200BucketsWithMeanMinMax) {
  RunChart c;
  // Four days of readings every 10 minutes, drifting up one unit a day.
  int64_t n = 0;
  for (int64_t t = 0; t < 4 * 86400000LL; t += 600000, ++n) c.add(1'000'000 + t, static_cast<double>(t) / 86400000);
  const auto buckets = c.buckets();
  ASSERT_LE(buckets.size(), 200u);
  ASSERT_GE(buckets.size(), 100u);
  int64_t total = 0;
  for (const auto& b : buckets) {
    total += b.n;
    EXPECT_LE(b.min, b.mean);
    EXPECT_LE(b.mean, b.max);
  }
  EXPECT_EQ(total, n);
  EXPECT_LT(buckets.front().mean, 0.1);
  EXPECT_GT(buckets.back().mean, 3.9);  // the drift shows
  EXPECT_EQ(buckets.front().from_ms, 1'000'000);

  // The same readings backwards: the span moves back, nothing is lost.
  RunChart back;
  for (int64_t t = 4 * 86400000LL - 600000; t >= 0; t -= 600000) back.add(1'000'000 + t, static_cast<double>(t) / 86400000);
  const auto b = back.buckets();
  ASSERT_LE(b.size(), 200u);
  int64_t back_total = 0;
  for (const auto& x : b) back_total += x.n;
  EXPECT_EQ(back_total, n);
  EXPECT_LE(b.front().from_ms, 1'000'000);
  EXPECT_LT(b.front().mean, 0.1);
  EXPECT_GT(b.back().mean, 3.9);
}

TEST(NiceTicksTest, RoundSteps) {
  const struct {
    double lo, hi;
    int max;
    std::vector<double> ticks;
  } cases[] = {
      {0, 1, 6, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-100, -70, 6, {-100, -90, -80, -70}},
      {0, 7, 5, {0, 2, 4, 6}},
      {3590, 3740, 6, {3600, 3650, 3700}},
      {5, 5, 6, {5}},
  };
  for (const auto& c : cases) {
    const auto got = nice_ticks(c.lo, c.hi, c.max);
    ASSERT_EQ(got.size(), c.ticks.size()) << c.lo << " .. " << c.hi;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.ticks[i], 1e-9) << c.lo << " .. " << c.hi;
  }
}

// The texts of a chart's tick labels, in the order drawn.
std::vector<std::string> tick_labels(const std::string& svg) {
  std::vector<std::string> out;
  const std::string open = "class=\"tick\">";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at)) {
    at += open.size();
    out.push_back(svg.substr(at, svg.find('<', at) - at));
  }
  return out;
}

Histogram histogram_of(std::optional<double> low, std::optional<double> high, const std::vector<double>& xs) {
  Histogram h(low, high);
  for (const double x : xs) h.add(x);
  return h;
}

RunChart run_chart_of(const std::vector<std::pair<int64_t, double>>& readings) {
  RunChart c;
  for (const auto& [ms, x] : readings) c.add(ms, x);
  return c;
}

// Charts of few readings with no spread: every count axis is ticked at whole
// numbers only and no label is drawn twice side by side.
TEST(ChartTicksTest, CountsTickedWholeAndNoLabelRepeated) {
  const kr7q::testing::ScopedTimeZone utc("UTC0");
  const int64_t t0 = 1798988940000;  // 2027-01-03T15:09:00Z, a minute's start
  const struct {
    const char* what;
    std::string svg;
    std::vector<std::string> ticks;
  } cases[] = {
      {"pareto of one failure",
       pareto_svg({{"bad pl", 1, 0}, {"RSSI", 1, 0}}, "f"),
       {"0", "1", "1", "1"}},  // the axis 0 and 1, then each bar's count
      {"histogram of two equal readings",
       histogram_svg(histogram_of(std::nullopt, std::nullopt, {1, 1}).bins(), std::nullopt, std::nullopt, 1, "h"),
       {"0", "1", "2", "1"}},  // counts 0 to 2, then the one reading's value
      {"run chart within one minute",
       run_chart_svg(run_chart_of({{t0 + 10'000, 5}, {t0 + 40'000, 5}}).buckets(), 5.0, 5.0, "r"),
       {"4", "4.5", "5", "5.5", "6", "01-03 15:09"}},  // the values, then the one minute once
  };
  for (const auto& c : cases) EXPECT_EQ(tick_labels(c.svg), c.ticks) << c.what;
}

TEST(HtmlTextTest, RecordTextsCannotBecomeMarkup) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {"caf\xE9", "caf&#xE9;"},                 // a handset byte, as its Latin-1 character
      {"\x1B[2J\n", "\\x1B[2J\\x0A"},           // control bytes shown, not passed on
      {"490154203237518", "490154203237518"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kr7q::report

namespace kr7q::report {
namespace {

TEST(YieldFiguresTest, PlansAddUp) {
  // Two plans' totals: a unit of both plans counts in each.
  YieldFigures sum{3, 0, 2, 1, 2, 1};
  sum += YieldFigures{2, 1, 1, 1, 1, 0};
  EXPECT_EQ(sum.runs, 5);
  EXPECT_EQ(sum.units, 3);
  EXPECT_EQ(sum.unidentified, 1);
  EXPECT_DOUBLE_EQ(sum.first_pass_yield(), 2.0 / 3);
  EXPECT_DOUBLE_EQ(sum.final_yield(), 1.0);
  EXPECT_DOUBLE_EQ(sum.retest_rate(), 0.2);
  const YieldFigures none;
  EXPECT_EQ(none.first_pass_yield(), 0.0);  // no unit: 0 on the page, not NaN
  EXPECT_EQ(none.retest_rate(), 0.0);
}

}  // namespace
}  // namespace kr7q::report

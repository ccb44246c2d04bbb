#pragma once
// The report's charts as inline SVG: bars, a Pareto of failures, a
// histogram and a run chart, each with axes ticked at round numbers. Every
// text that came from a record goes through html_text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/stats.h"

namespace kr7q::report {

// Text for HTML (element content and attribute values alike): & < > " '
// as entities, bytes from 0x80 up as the Latin-1 character of that number
// (the records keep handset texts as bytes), other control bytes as \xNN.
std::string html_text(std::string_view bytes);

// Tick values at round steps (1, 2 or 5 times a power of ten) covering
// [lo, hi], at most max_ticks of them; lo == hi gives one tick.
std::vector<double> nice_ticks(double lo, double hi, int max_ticks);

// Vertical bars, one per label, values from 0 to max (drawn as percentages
// when as_percent is true).
struct Bar {
  std::string label;
  double value;
};
std::string bar_chart_svg(const std::vector<Bar>& bars, double max, bool as_percent, const std::string& title);

// Horizontal stacked bars of FAIL and ERROR counts, most first.
struct ParetoBar {
  std::string label;
  double fails, errors;
};
std::string pareto_svg(const std::vector<ParetoBar>& bars, const std::string& title);

// A histogram with the limits (where given) and the mean drawn in.
std::string histogram_svg(const std::vector<Histogram::Bin>& bins, std::optional<double> low,
                          std::optional<double> high, double mean, const std::string& title);

// Mean, minimum and maximum per time bucket, with the limits as lines.
std::string run_chart_svg(const std::vector<RunChart::Bucket>& buckets, std::optional<double> low,
                          std::optional<double> high, const std::string& title);

}  // namespace kr7q::report

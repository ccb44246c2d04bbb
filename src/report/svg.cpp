#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "report/aggregate.h"

namespace kr7q::report {

namespace {

constexpr double kW = 640, kH = 240;                 // a chart's size in user units
constexpr double kLeft = 56, kRight = 12, kTop = 22, kBottom = 44;  // plot margins
constexpr double kCharW = 6.2;                       // width of one 11-unit character, near enough

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string open_svg(const std::string& title, double h = kH) {
  return "<svg viewBox=\"0 0 " + num(kW) + " " + num(h) +
         "\" role=\"img\" class=\"chart\"><title>" + html_text(title) + "</title>";
}

std::string text_at(double x, double y, const std::string& t, const char* anchor = "middle", const char* cls = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
         (*cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + html_text(t) + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, const char* cls) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
         "\" class=\"" + cls + "\"/>";
}

std::string rect(double x, double y, double w, double h, const char* cls, const std::string& tip) {
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(w, 0.0)) + "\" height=\"" +
         num(std::max(h, 0.0)) + "\" class=\"" + cls + "\"><title>" + html_text(tip) + "</title></rect>";
}

// A linear map of [lo, hi] onto [a, b].
struct Scale {
  double lo, hi, a, b;
  double operator()(double v) const { return hi == lo ? (a + b) / 2 : a + (v - lo) * (b - a) / (hi - lo); }
};

// The y axis: ticks, their labels and grid lines.
std::string y_axis(const Scale& y, const std::vector<double>& ticks, bool percent) {
  std::string out;
  for (double t : ticks) {
    const double py = y(t);
    out += line(kLeft, py, kW - kRight, py, "grid");
    out += text_at(kLeft - 4, py + 4, percent ? number_text(t * 100, 1) + " %" : number_text(t, 4), "end", "tick");
  }
  out += line(kLeft, kTop, kLeft, kH - kBottom, "axis");
  out += line(kLeft, kH - kBottom, kW - kRight, kH - kBottom, "axis");
  return out;
}

// Labels under n evenly placed slots, every k-th one so that none overlaps.
std::string x_labels(const std::vector<std::string>& labels, double x0, double slot) {
  std::string out;
  size_t widest = 1;
  for (const auto& l : labels) widest = std::max(widest, l.size());
  const size_t step = std::max<size_t>(1, static_cast<size_t>(std::ceil((widest * kCharW + 8) / slot)));
  for (size_t i = 0; i < labels.size(); i += step)
    out += text_at(x0 + slot * (static_cast<double>(i) + 0.5), kH - kBottom + 16, labels[i], "middle", "tick");
  return out;
}

// Ticks for a count axis: the round ticks from 0 to max that are whole
// numbers, so a count of 1 is never ticked at 0.2, 0.4 ...
std::vector<double> count_ticks(double max, int max_ticks) {
  std::vector<double> out;
  for (const double t : nice_ticks(0, max, max_ticks))
    if (t == std::floor(t)) out.push_back(t);
  return out;
}

// Adds a tick label unless it reads as the one before it: a narrow range
// rounded to four digits, or minutes that did not change, would repeat it.
void add_label(std::string& out, std::string& last, double x, double y, const std::string& t, const char* anchor) {
  if (t == last) return;
  last = t;
  out += text_at(x, y, t, anchor, "tick");
}

// A short time for the run chart's axis.
std::string short_time(int64_t ms, int64_t span_ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, span_ms > 2LL * 86400000 ? "%m-%d" : "%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace

std::string html_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (c >= 0x80) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::vector<double> nice_ticks(double lo, double hi, int max_ticks) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  if (hi < lo) std::swap(lo, hi);
  if (hi == lo) return {lo};
  max_ticks = std::max(2, max_ticks);
  const double raw = (hi - lo) / (max_ticks - 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag * 10;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * mag) {
      step = m * mag;
      break;
    }
  }
  std::vector<double> out;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
    out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    if (out.size() > static_cast<size_t>(max_ticks) * 2) break;
  }
  return out;
}

std::string bar_chart_svg(const std::vector<Bar>& bars, double max, bool as_percent, const std::string& title) {
  std::string out = open_svg(title);
  if (max <= 0) max = 1;
  const Scale y{0, max, kH - kBottom, kTop};
  out += y_axis(y, nice_ticks(0, max, 6), as_percent);
  const double slot = (kW - kLeft - kRight) / static_cast<double>(std::max<size_t>(1, bars.size()));
  std::vector<std::string> labels;
  for (size_t i = 0; i < bars.size(); ++i) {
    const double x = kLeft + slot * static_cast<double>(i) + slot * 0.15;
    const double top = y(bars[i].value);
    const std::string shown = as_percent ? percent(bars[i].value) : number_text(bars[i].value);
    out += rect(x, top, slot * 0.7, kH - kBottom - top, "bar", bars[i].label + ": " + shown);
    labels.push_back(bars[i].label);
  }
  out += x_labels(labels, kLeft, slot);
  return out + "</svg>";
}

std::string pareto_svg(const std::vector<ParetoBar>& bars, const std::string& title) {
  const double row = 22;
  const double h = kTop + row * static_cast<double>(std::max<size_t>(1, bars.size())) + 30;
  std::string out = open_svg(title, h);
  double max = 1;
  for (const auto& b : bars) max = std::max(max, b.fails + b.errors);
  const double left = 220;
  const Scale x{0, max, left, kW - kRight - 30};
  for (double t : count_ticks(max, 6)) {
    out += line(x(t), kTop - 4, x(t), h - 26, "grid");
    out += text_at(x(t), h - 12, number_text(t), "middle", "tick");
  }
  for (size_t i = 0; i < bars.size(); ++i) {
    const double y = kTop + row * static_cast<double>(i);
    // Long names are shortened on the chart; the table beside it has them whole.
    std::string name = bars[i].label;
    const auto fit = static_cast<size_t>((left - 10) / kCharW);
    if (name.size() > fit) name = name.substr(0, fit - 1) + "~";
    out += text_at(left - 6, y + 15, name, "end", "label");
    out += rect(x(0), y + 3, x(bars[i].fails) - x(0), row - 6, "fail",
                bars[i].label + ": FAIL " + number_text(bars[i].fails));
    out += rect(x(bars[i].fails), y + 3, x(bars[i].fails + bars[i].errors) - x(bars[i].fails), row - 6, "error",
                bars[i].label + ": ERROR " + number_text(bars[i].errors));
    out += text_at(x(bars[i].fails + bars[i].errors) + 4, y + 15,
                   number_text(bars[i].fails) + (bars[i].errors > 0 ? " + " + number_text(bars[i].errors) : ""),
                   "start", "tick");
  }
  out += line(left, kTop - 4, left, h - 26, "axis");
  return out + "</svg>";
}

std::string histogram_svg(const std::vector<Histogram::Bin>& bins, std::optional<double> low,
                          std::optional<double> high, double mean, const std::string& title) {
  std::string out = open_svg(title);
  if (bins.empty()) return out + "</svg>";
  double max = 1;
  for (const auto& b : bins) max = std::max(max, static_cast<double>(b.count));
  const Scale y{0, max, kH - kBottom, kTop};
  out += y_axis(y, count_ticks(max, 5), false);
  // Inner bins span the x axis; the end bins (with both limits) sit at its ends.
  const bool ends = bins.front().from == bins.front().to;
  const size_t first = ends ? 1 : 0, last = ends ? bins.size() - 1 : bins.size();
  const double end_w = ends ? 22 : 0;
  const double lo = bins[first].from, hi = bins[last - 1].to;
  const Scale x{lo, hi, kLeft + end_w, kW - kRight - end_w};
  for (size_t i = first; i < last; ++i) {
    const auto& b = bins[i];
    out += rect(x(b.from) + 0.5, y(static_cast<double>(b.count)), x(b.to) - x(b.from) - 1,
                kH - kBottom - y(static_cast<double>(b.count)), "bar",
                number_text(b.from, 4) + " to " + number_text(b.to, 4) + ": " + std::to_string(b.count));
  }
  if (ends) {
    const auto& below = bins.front();
    const auto& above = bins.back();
    out += rect(kLeft + 1, y(static_cast<double>(below.count)), end_w - 3,
                kH - kBottom - y(static_cast<double>(below.count)), "out",
                "below " + number_text(below.to, 4) + ": " + std::to_string(below.count));
    out += rect(kW - kRight - end_w + 2, y(static_cast<double>(above.count)), end_w - 3,
                kH - kBottom - y(static_cast<double>(above.count)), "out",
                "above " + number_text(above.from, 4) + ": " + std::to_string(above.count));
  }
  std::string last_label;
  for (double t : nice_ticks(lo, hi, 7))
    if (t >= lo && t <= hi) add_label(out, last_label, x(t), kH - kBottom + 16, number_text(t, 4), "middle");
  // The limits and the mean, labelled above the plot.
  const auto marker = [&](double v, const char* cls, const std::string& name) {
    if (v < lo || v > hi) return;
    out += line(x(v), kTop - 6, x(v), kH - kBottom, cls);
    out += text_at(x(v), kTop - 9, name, "middle", "mark");
  };
  if (low) marker(*low, "limit", "LSL");
  if (high) marker(*high, "limit", "USL");
  marker(mean, "mean", "mean");
  return out + "</svg>";
}

std::string run_chart_svg(const std::vector<RunChart::Bucket>& buckets, std::optional<double> low,
                          std::optional<double> high, const std::string& title) {
  std::string out = open_svg(title);
  if (buckets.empty()) return out + "</svg>";
  double lo = buckets.front().min, hi = buckets.front().max;
  for (const auto& b : buckets) lo = std::min(lo, b.min), hi = std::max(hi, b.max);
  if (low) lo = std::min(lo, *low);
  if (high) hi = std::max(hi, *high);
  const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(1.0, std::fabs(lo) * 0.05);
  lo -= pad;
  hi += pad;
  const Scale y{lo, hi, kH - kBottom, kTop};
  out += y_axis(y, nice_ticks(lo, hi, 6), false);
  const int64_t t0 = buckets.front().from_ms, t1 = buckets.back().to_ms;
  const Scale x{static_cast<double>(t0), static_cast<double>(t1), kLeft + 4, kW - kRight - 4};
  const auto limit = [&](double v, const std::string& name) {
    out += line(kLeft, y(v), kW - kRight, y(v), "limit");
    out += text_at(kW - kRight - 2, y(v) - 3, name + " " + number_text(v, 4), "end", "mark");
  };
  if (low) limit(*low, "LSL");
  if (high) limit(*high, "USL");
  std::string path;
  for (const auto& b : buckets) {
    const double cx = x(static_cast<double>(b.from_ms + b.to_ms) / 2);
    out += line(cx, y(b.min), cx, y(b.max), "range");
    path += (path.empty() ? "M" : " L") + num(cx) + " " + num(y(b.mean));
  }
  out += "<path d=\"" + path + "\" class=\"trend\"/>";
  for (const auto& b : buckets) {
    const double cx = x(static_cast<double>(b.from_ms + b.to_ms) / 2);
    out += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(y(b.mean)) + "\" r=\"2.2\" class=\"dot\"><title>" +
           html_text(local_time(b.from_ms) + ": mean " + number_text(b.mean, 4) + ", " + std::to_string(b.n) +
                     " readings") +
           "</title></circle>";
  }
  // Time labels at a few evenly spaced places.
  const int64_t span = t1 - t0;
  const int labels = 5;
  std::string last_label;
  for (int i = 0; i < labels; ++i) {
    const int64_t t = t0 + span * i / (labels - 1);
    add_label(out, last_label, x(static_cast<double>(t)), kH - kBottom + 16, short_time(t, span),
              i == 0 ? "start" : (i == labels - 1 ? "end" : "middle"));
  }
  return out + "</svg>";
}

}  // namespace kr7q::report

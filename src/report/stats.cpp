#include "report/stats.h"

#include <algorithm>
#include <cmath>

namespace kr7q::report {

void Welford::add(double x) {
  if (n_ == 0) {
    min_ = max_ = x;
  } else {
    min_ = std::min(min_, x);
    max_ = std::max(max_, x);
  }
  ++n_;
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(n_);
  m2_ += delta * (x - mean_);
}

void Welford::merge(const Welford& o) {
  if (o.n_ == 0) return;
  if (n_ == 0) {
    *this = o;
    return;
  }
  const double n = static_cast<double>(n_ + o.n_);
  const double delta = o.mean_ - mean_;
  m2_ += o.m2_ + delta * delta * static_cast<double>(n_) * static_cast<double>(o.n_) / n;
  mean_ += delta * static_cast<double>(o.n_) / n;
  n_ += o.n_;
  min_ = std::min(min_, o.min_);
  max_ = std::max(max_, o.max_);
}

double Welford::sd() const { return n_ < 2 ? 0.0 : std::sqrt(std::max(0.0, m2_ / static_cast<double>(n_ - 1))); }

std::optional<double> cpk(int64_t n, double mean, double sd, std::optional<double> low, std::optional<double> high) {
  if (n < kMinCpkReadings || !(sd > 0) || (!low && !high)) return std::nullopt;
  double room = INFINITY;
  if (high) room = std::min(room, *high - mean);
  if (low) room = std::min(room, mean - *low);
  return room / (3.0 * sd);
}

Histogram::Histogram(std::optional<double> low, std::optional<double> high) {
  if (low && high && *high > *low) {
    limited_ = true;
    const double w = *high - *low;
    lo_ = *low - w / 4;
    width_ = (w * 1.5) / kBins;
  }
}

void Histogram::add(double x) {
  if (!std::isfinite(x)) return;
  if (limited_ || width_ > 0) {
    place(x);
    return;
  }
  kept_.push_back(x);
  if (static_cast<int>(kept_.size()) >= kExact) fix_range();
}

void Histogram::fix_range() {
  const auto [mn, mx] = std::minmax_element(kept_.begin(), kept_.end());
  const double span = *mx - *mn;
  lo_ = *mn;
  // A little room above the largest reading, so that it falls inside.
  width_ = span > 0 ? span * 1.0001 / kBins : std::max(std::fabs(*mn) * 1e-6, 1e-9);
  std::vector<double> kept;
  kept.swap(kept_);
  for (double v : kept) place(v);
}

void Histogram::place(double x) {
  if (limited_) {
    const double at = (x - lo_) / width_;
    if (at < 0) ++below_;
    else if (at >= kBins) ++above_;
    else ++inner_[static_cast<size_t>(at)];
    return;
  }
  // The range grows to take x: downwards by moving the start, upwards by
  // widening, in both cases by doubling the bin width.
  while (x < lo_ || x >= lo_ + width_ * kBins) {
    std::array<int64_t, kBins> merged{};
    if (x < lo_) {
      // The old range becomes the upper half.
      for (int i = 0; i < kBins; ++i) merged[static_cast<size_t>(kBins / 2 + i / 2)] += inner_[static_cast<size_t>(i)];
      lo_ -= width_ * kBins;
    } else {
      for (int i = 0; i < kBins; ++i) merged[static_cast<size_t>(i / 2)] += inner_[static_cast<size_t>(i)];
    }
    width_ *= 2;
    inner_ = merged;
  }
  const auto at = static_cast<size_t>(std::min<double>((x - lo_) / width_, kBins - 1));
  ++inner_[at];
}

std::vector<Histogram::Bin> Histogram::bins() const {
  std::vector<Bin> out;
  std::array<int64_t, kBins> inner = inner_;
  double lo = lo_, width = width_;
  if (!limited_ && width_ == 0) {
    if (kept_.empty()) return out;
    // Still exact: bin what was kept over its own range.
    Histogram h;
    h.kept_ = kept_;
    h.fix_range();
    inner = h.inner_;
    lo = h.lo_;
    width = h.width_;
  }
  if (limited_) out.push_back({lo, lo, below_});
  for (int i = 0; i < kBins; ++i)
    out.push_back({lo + width * i, lo + width * (i + 1), inner[static_cast<size_t>(i)]});
  if (limited_) out.push_back({lo + width * kBins, lo + width * kBins, above_});
  return out;
}

void RunChart::add(int64_t ms, double x) {
  if (!std::isfinite(x)) return;
  if (!started_) {
    started_ = true;
    t0_ = ms;
  }
  // The span grows to take ms: later by doubling the width, earlier by also
  // moving the start back (the old span becoming the later half).
  while (ms < t0_ || ms >= t0_ + width_ms_ * kBuckets) {
    const bool earlier = ms < t0_;
    std::array<Cell, kBuckets> merged{};
    for (int i = 0; i < kBuckets; ++i) {
      const Cell& c = cells_[static_cast<size_t>(i)];
      Cell& m = merged[static_cast<size_t>((earlier ? kBuckets / 2 : 0) + i / 2)];
      if (c.n == 0) continue;
      if (m.n == 0) {
        m = c;
        continue;
      }
      m.n += c.n;
      m.sum += c.sum;
      m.min = std::min(m.min, c.min);
      m.max = std::max(m.max, c.max);
    }
    cells_ = merged;
    if (earlier) t0_ -= width_ms_ * kBuckets;
    width_ms_ *= 2;
  }
  const int64_t at = (ms - t0_) / width_ms_;
  Cell& c = cells_[static_cast<size_t>(at)];
  if (c.n == 0) {
    c.min = c.max = x;
  } else {
    c.min = std::min(c.min, x);
    c.max = std::max(c.max, x);
  }
  ++c.n;
  c.sum += x;
}

std::vector<RunChart::Bucket> RunChart::buckets() const {
  std::vector<Bucket> out;
  for (int i = 0; i < kBuckets; ++i) {
    const Cell& c = cells_[static_cast<size_t>(i)];
    if (c.n == 0) continue;
    const int64_t from = t0_ + width_ms_ * i;
    out.push_back({from, from + width_ms_, c.n, c.sum / static_cast<double>(c.n), c.min, c.max});
  }
  return out;
}

}  // namespace kr7q::report

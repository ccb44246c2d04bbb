#pragma once
// The statistics of the yield and calibration report: one pass over the
// readings, memory fixed whatever their number.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kr7q::report {

// Mean and deviation of a stream of readings in one pass (Welford's update:
// no sum of squares, so no cancellation when the readings sit far from 0 and
// close together). Also the count, the smallest and the largest.
class Welford {
 public:
  void add(double x);
  // Folds another stream's readings in (Chan's pairwise form).
  void merge(const Welford& o);
  int64_t n() const { return n_; }
  double mean() const { return mean_; }
  // The sample standard deviation (n - 1); 0 below two readings.
  double sd() const;
  double min() const { return min_; }
  double max() const { return max_; }

 private:
  int64_t n_ = 0;
  double mean_ = 0, m2_ = 0, min_ = 0, max_ = 0;
};

// Fewest readings a capability index is given for.
constexpr int64_t kMinCpkReadings = 30;

// Process capability: min(USL - mean, mean - LSL) / (3 sd), from the limits
// given (one-sided from the one limit when only one is). nullopt ("-" on the
// page) under kMinCpkReadings readings, with a deviation of 0, or without any
// limit.
std::optional<double> cpk(int64_t n, double mean, double sd, std::optional<double> low, std::optional<double> high);

// A histogram of readings in fixed memory.
//
// With both limits the bins span [low - w/4, high + w/4] (w = high - low),
// and readings outside fall in two end bins. Otherwise the bins span the
// readings: the first kExact readings are kept and binned exactly at the end;
// past them the range is set from what was kept and grows by doubling its
// bin width (neighbouring bins merged), so memory stays fixed.
class Histogram {
 public:
  static constexpr int kBins = 24;       // bins shown between the end bins
  static constexpr int kExact = 1024;    // readings kept before the bins are fixed

  Histogram() = default;
  Histogram(std::optional<double> low, std::optional<double> high);
  void add(double x);

  struct Bin {
    double from, to;  // the bin's span; the end bins: from == to == the edge
    int64_t count;
  };
  // The bins in order: below (readings under from of the first inner bin),
  // the kBins inner bins, above. The end bins are there only with both limits.
  std::vector<Bin> bins() const;

 private:
  void fix_range();
  void place(double x);

  bool limited_ = false;     // both limits given: the range is fixed
  double lo_ = 0, width_ = 0;  // the inner bins' start and width (width 0: not fixed yet)
  std::array<int64_t, kBins> inner_{};
  int64_t below_ = 0, above_ = 0;
  std::vector<double> kept_;  // the first readings, while the range is not fixed
};

// A run chart: readings by time in at most kBuckets buckets, each with its
// count, mean, minimum and maximum. The buckets start at the first reading's
// time, one second wide, and double their width (merging neighbours)
// whenever a reading falls outside them (later, or earlier than the start,
// which then moves back), so any span fits in fixed memory and readings may
// come in any order.
class RunChart {
 public:
  static constexpr int kBuckets = 200;

  void add(int64_t ms, double x);

  struct Bucket {
    int64_t from_ms, to_ms;  // [from, to)
    int64_t n;
    double mean, min, max;
  };
  // The buckets that hold readings, in time order.
  std::vector<Bucket> buckets() const;

 private:
  struct Cell {
    int64_t n = 0;
    double sum = 0, min = 0, max = 0;
  };
  bool started_ = false;
  int64_t t0_ = 0, width_ms_ = 1000;
  std::array<Cell, kBuckets> cells_{};
};

}  // namespace kr7q::report

#pragma once

#include <cstddef>
#include <limits>
#include <vector>

// The figures of a capacity study: summaries of samples (cycle times, waits), time averages of
// signals that change in steps (baskets on a line, work in progress), and the mean of
// replicated runs with its confidence interval.
//
// "No value" is NaN throughout: a figure that cannot be formed from what was measured (the
// mean of nothing, the spread of one run) is NaN, and a report writes it as null.
namespace kelo {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// A sample summarised, in the samples' own unit (e.g. seconds of cycle time).
//
// Percentiles are by nearest rank: the p-th percentile is the smallest sample such that at
// least p % of the samples are less than or equal to it, i.e. the sample of rank ceil(p n / 100)
// in ascending order (rank 1 the smallest). It is always one of the samples: of 10 samples,
// p50 is the 5th, p90 the 9th, p95 the 10th; of 1 sample, every percentile is that sample.
struct SampleSummary {
  std::size_t count = 0;  // samples summarised
  double mean = kNoValue;  // arithmetic mean
  double min = kNoValue;
  double p50 = kNoValue;  // median by nearest rank
  double p90 = kNoValue;
  double p95 = kNoValue;
  double max = kNoValue;
};

// No samples give count 0 and no value for the rest. A sample that is NaN makes every figure
// NaN (count still says how many samples there were): nothing can be said of a sample with a
// hole in it, and a partial answer would look like a whole one.
SampleSummary Summarize(std::vector<double> samples);

// A time average over a window [start, end] of the simulated clock (seconds).
struct TimeSummary {
  double duration = kNoValue;  // end - start, seconds
  double mean = kNoValue;      // time-weighted mean of the signal over the window
  double max = kNoValue;       // largest value the signal took within the window
};

// The time-weighted mean and maximum of a signal that is constant between change points, such
// as the number of baskets on a line: Set at every change, Summarize at the end (or at any
// time; the signal may go on changing after it).
//
// The window starts at windowStart (the warm-up, seconds): what happens before it does not
// count, and the value standing at windowStart counts from there. The signal is initialValue
// until the first Set. Times only go forward: a Set or Summarize earlier than the last Set is
// taken as happening at the last Set's time.
//
// The maximum includes values that stood for no time (set and replaced at the same instant,
// within the window): a basket that arrived and left in one instant was on the line. A value
// replaced exactly at windowStart did not stand in the window.
class TimeAverage {
 public:
  explicit TimeAverage(double windowStart, double initialValue = 0.0);

  // From `time` on (seconds), the signal has `value`.
  void Set(double time, double value);

  // The window [windowStart, endTime]. A window of no length (endTime == windowStart) has the
  // value standing at that instant as its mean and maximum: the limit of ever shorter windows.
  // A window that ends before it starts (a run shorter than its warm-up) has duration 0 and no
  // mean and no maximum: nothing was measured.
  TimeSummary Summarize(double endTime) const;

 private:
  double windowStart_;  // seconds; nothing before it counts
  double lastTime_;     // seconds; when value_ was set (minus infinity before the first Set)
  double value_;        // the value standing since lastTime_
  double area_ = 0.0;   // integral of the signal over [windowStart_, lastTime_], value * seconds
  double max_ = kNoValue;  // largest value replaced within the window so far; NaN if none
};

// The mean of replicated runs (one value per run, e.g. a throughput per minute) with the 95 %
// confidence interval of the mean by Student's t: mean -+ t(0.975, n - 1) * s / sqrt(n), s the
// sample standard deviation (divisor n - 1). No values give count 0 and no value for the rest;
// one value gives its mean and no spread and no interval.
struct MeanInterval {
  std::size_t count = 0;               // runs
  double mean = kNoValue;              // in the values' unit
  double standardDeviation = kNoValue; // sample standard deviation, divisor n - 1
  double halfWidth = kNoValue;         // t * s / sqrt(n): the interval is mean -+ halfWidth
  double low = kNoValue;               // mean - halfWidth
  double high = kNoValue;              // mean + halfWidth
};

MeanInterval EstimateMeanInterval(const std::vector<double>& values);

// The 0.975 quantile of Student's t distribution with the given degrees of freedom, the factor
// of a two-sided 95 % confidence interval: 12.706 for 1, 2.228 for 10, towards 1.960 for many.
// From a table up to 30 degrees of freedom, beyond by the Cornish-Fisher expansion about the
// normal quantile (off by less than 3e-8 there). Degrees of freedom 0 give NaN.
double StudentT975(std::size_t degreesOfFreedom);

}  // namespace kelo

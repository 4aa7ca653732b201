#include "study/Statistics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelo {
namespace {

// The sample of nearest rank ceil(percent * n / 100) among n >= 1 ascending samples, in integer
// arithmetic so that a rank on the boundary (p90 of 10 samples is rank 9) is not moved by the
// rounding of 0.9 * 10.
double NearestRank(const std::vector<double>& ascending, std::size_t percent) {
  const std::size_t n = ascending.size();
  const std::size_t rank = std::max<std::size_t>((percent * n + 99) / 100, 1);
  return ascending[rank - 1];
}

double Sum(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double value : values) sum += value;
  return sum;
}

// t(0.975, df) for df = 1 ... 30, to ten significant digits.
constexpr std::array<double, 30> kT975 = {
    12.70620474, 4.302652730, 3.182446305, 2.776445105, 2.570581836, 2.446911851,
    2.364624252, 2.306004135, 2.262157163, 2.228138852, 2.200985160, 2.178812830,
    2.160368656, 2.144786688, 2.131449546, 2.119905299, 2.109815578, 2.100922040,
    2.093024054, 2.085963447, 2.079613845, 2.073873068, 2.068657610, 2.063898562,
    2.059538553, 2.055529439, 2.051830516, 2.048407142, 2.045229642, 2.042272456,
};

// The 0.975 quantile of the standard normal distribution.
constexpr double kZ975 = 1.959963984540054;

}  // namespace

SampleSummary Summarize(std::vector<double> samples) {
  SampleSummary summary;
  summary.count = samples.size();
  if (samples.empty()) return summary;
  // NaN has no place in an order: sorting with it would be undefined, and any figure wrong.
  if (std::ranges::any_of(samples, [](double x) { return std::isnan(x); })) return summary;

  std::ranges::sort(samples);
  summary.mean = Sum(samples) / static_cast<double>(samples.size());
  summary.min = samples.front();
  summary.p50 = NearestRank(samples, 50);
  summary.p90 = NearestRank(samples, 90);
  summary.p95 = NearestRank(samples, 95);
  summary.max = samples.back();
  return summary;
}

TimeAverage::TimeAverage(double windowStart, double initialValue)
    : windowStart_(windowStart),
      lastTime_(-std::numeric_limits<double>::infinity()),
      value_(initialValue),
      max_(-std::numeric_limits<double>::infinity()) {}

void TimeAverage::Set(double time, double value) {
  const double at = std::max(time, lastTime_);
  // The standing value held over [lastTime_, at]; only its part from windowStart_ on counts.
  if (at > windowStart_) area_ += value_ * (at - std::max(lastTime_, windowStart_));
  // It was in the window if it stood there for some time, or was set in it (even for no time).
  if (at > windowStart_ || lastTime_ >= windowStart_) max_ = std::max(max_, value_);
  lastTime_ = at;
  value_ = value;
}

TimeSummary TimeAverage::Summarize(double endTime) const {
  const double end = std::max(endTime, lastTime_);
  if (end < windowStart_) return {0.0, kNoValue, kNoValue};
  const double duration = end - windowStart_;
  // The value standing now counts from when it was set, or from the window's start.
  const double area = area_ + value_ * (end - std::max(lastTime_, windowStart_));
  const double mean = duration > 0.0 ? area / duration : value_;
  return {duration, mean, std::max(max_, value_)};
}

MeanInterval EstimateMeanInterval(const std::vector<double>& values) {
  MeanInterval interval;
  interval.count = values.size();
  if (values.empty()) return interval;
  const double n = static_cast<double>(values.size());
  interval.mean = Sum(values) / n;
  if (values.size() == 1) return interval;

  // Two passes (mean, then squared deviations from it): no cancellation when the spread is
  // small against the mean, as it is for throughputs of replicated runs.
  double squares = 0.0;
  for (const double value : values) squares += (value - interval.mean) * (value - interval.mean);
  interval.standardDeviation = std::sqrt(squares / (n - 1.0));
  interval.halfWidth = StudentT975(values.size() - 1) * interval.standardDeviation / std::sqrt(n);
  interval.low = interval.mean - interval.halfWidth;
  interval.high = interval.mean + interval.halfWidth;
  return interval;
}

double StudentT975(std::size_t degreesOfFreedom) {
  if (degreesOfFreedom == 0) return kNoValue;
  if (degreesOfFreedom <= kT975.size()) return kT975[degreesOfFreedom - 1];
  // Cornish-Fisher: t = z + g1/v + g2/v^2 + g3/v^3 + g4/v^4 (Abramowitz and Stegun 26.7.5).
  // Beyond 30 degrees of freedom the terms left out are below 3e-8.
  const double z = kZ975;
  const double z2 = z * z;
  const double g1 = z * (z2 + 1.0) / 4.0;
  const double g2 = z * ((5.0 * z2 + 16.0) * z2 + 3.0) / 96.0;
  const double g3 = z * (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) / 384.0;
  const double g4 = z * ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) / 92160.0;
  const double v = static_cast<double>(degreesOfFreedom);
  return z + (g1 + (g2 + (g3 + g4 / v) / v) / v) / v;
}

}  // namespace kelo

#include "study/SeededRandom.h"

#include <cmath>
#include <limits>

namespace kelo {
namespace {

std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// ln 2 in two parts: the high part has its low 21 bits zero, so exponent * kLn2High is exact
// for every exponent a double has; the low part carries the rest.
constexpr double kLn2High = 0x1.62e42feep-1;
constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
// Mantissas are moved into [sqrt(1/2), sqrt(2)), where the series below converges fastest.
constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;

}  // namespace

std::uint64_t SplitMix64::Next() {
  state_ += 0x9e3779b97f4a7c15;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

SeededRandom::SeededRandom(std::uint64_t seed) {
  SplitMix64 spreader(seed);
  for (std::uint64_t& word : state_) word = spreader.Next();
}

SeededRandom SeededRandom::FromState(const std::array<std::uint64_t, 4>& state) {
  SeededRandom random;
  random.state_ = state;
  return random;
}

std::uint64_t SeededRandom::NextU64() {
  std::array<std::uint64_t, 4>& s = state_;
  const std::uint64_t result = RotateLeft(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = RotateLeft(s[3], 45);
  return result;
}

double SeededRandom::Uniform01() {
  // 53 bits fill a double's mantissa exactly, so the conversion and the scaling are exact.
  return static_cast<double>(NextU64() >> 11) * 0x1.0p-53;
}

double SeededRandom::Exponential(double mean) {
  // 1 - u is exact for u a multiple of 2^-53 in [0, 1), and lies in (0, 1]: its logarithm is
  // finite. 0.0 - log gives +0 rather than -0 when u is 0.
  const double oneMinusU = 1.0 - Uniform01();
  return mean * (0.0 - PortableLog(oneMinusU));
}

double PortableLog(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  int exponent = 0;
  double mantissa = std::frexp(x, &exponent);  // x = mantissa * 2^exponent, mantissa in [0.5, 1)
  if (mantissa < kSqrtHalf) {
    mantissa *= 2.0;
    --exponent;
  }
  // log(m) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1) / (m + 1). Here
  // |s| <= 0.172, so s^2 <= 0.0295 and the terms after s^23/23 are below 2^-60 of the sum.
  const double s = (mantissa - 1.0) / (mantissa + 1.0);
  const double s2 = s * s;
  double tail = 0.0;  // 1/3 + s^2/5 + s^4/7 + ... + s^20/23, by Horner's rule
  for (int k = 23; k >= 3; k -= 2) tail = tail * s2 + 1.0 / k;
  const double logMantissa = 2.0 * s + 2.0 * s * s2 * tail;
  return exponent * kLn2High + (exponent * kLn2Low + logMantissa);
}

}  // namespace kelo

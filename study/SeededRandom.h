#pragma once

#include <array>
#include <cstdint>

// Random numbers for a study's arrivals. The same seed must give the same run on any machine,
// so nothing here comes from <random>: its engines are fixed by the standard but its
// distributions are not, and libraries differ. The generator and every transformation are
// written out below with integer operations and the basic floating-point operations (+, -, *,
// /), which IEEE 754 rounds the same way everywhere.
namespace kelo {

// SplitMix64 (Steele, Lea and Flood): a 64-bit counter passed through a mixing function. Good
// enough on its own for a few numbers; here it spreads one seed over xoshiro's 256-bit state.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();

 private:
  std::uint64_t state_;  // the counter; advances by the golden-ratio constant per number
};

// xoshiro256** (Blackman and Vigna, 2018), seeded through SplitMix64: the state is the first
// four numbers SplitMix64 gives for the seed (they are never all zero).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed);
  // A generator with the given state as it stands, as the published test vectors start. The
  // state must not be all zero (the generator would then give zero for ever).
  static SeededRandom FromState(const std::array<std::uint64_t, 4>& state);

  // The next 64 random bits.
  std::uint64_t NextU64();
  // Uniform on [0, 1): the top 53 bits of the next number, scaled by 2^-53 (every value a
  // multiple of 2^-53, 1 itself never).
  double Uniform01();
  // Exponentially distributed with the given mean (> 0, e.g. seconds between arrivals), by
  // inverse transform from one Uniform01 draw: -mean * log(1 - u). Always finite and >= 0, at
  // most about 36.7 times the mean (u at its largest, 1 - 2^-53).
  double Exponential(double mean);

 private:
  SeededRandom() = default;
  std::array<std::uint64_t, 4> state_{};
};

// The natural logarithm of x, for 0 < x < infinity, with the same bits on every IEEE 754
// machine: exponent by frexp (exact), mantissa by the series of atanh. Within a few units in
// the last place of the exact value. Not for zero, negative numbers, infinity or NaN (the
// generator only takes it of numbers in (0, 1]); for those it returns NaN.
double PortableLog(double x);

}  // namespace kelo

#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kelo {

// T(v): v truncated toward zero to a 32-bit integer. A plain cast is undefined for values
// outside the int32 range, and a configuration can ask for any size; such values saturate
// at the nearest end of the range. NaN gives 0.
inline int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLowest = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kHighest = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (value <= kLowest) return std::numeric_limits<int32_t>::min();
  if (value >= kHighest) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The shortest text that reads back as the same double: "15", "-0.4", "1e-320".
inline std::string ShortestNumberText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace kelo

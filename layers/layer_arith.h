// The layers' integer arithmetic: rounding half away from zero and narrowing to int32,
// both saturating, so that values from a stored composition never overflow.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace layer_arith {

inline std::int32_t narrow(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Truncation toward zero, saturated; not-a-number gives 0.
inline std::int32_t truncate(double x) {
  if (std::isnan(x)) return 0;
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

// x - 0.5 for negative x, x + 0.5 otherwise, truncated toward zero.
inline std::int32_t round_away(double x) { return truncate(x < 0 ? x - 0.5 : x + 0.5); }

}  // namespace layer_arith

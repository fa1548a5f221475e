// Narrowing to 32-bit integers that holds at the type's limits instead of wrapping, for values
// computed wider (sums, products, scaled doubles) that must fit a stored int32.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace lib {

template <std::integral T>
constexpr std::int32_t saturate_int32(T v) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  if (std::cmp_less(v, lo)) return lo;
  if (std::cmp_greater(v, hi)) return hi;
  return static_cast<std::int32_t>(v);
}

// Truncated toward zero; not-a-number gives 0. Compared as doubles first, since converting an
// out-of-range double is undefined.
constexpr std::int32_t saturate_int32(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Halves away from zero (v - 0.5 below zero, v + 0.5 otherwise, truncated), saturated;
// not-a-number gives 0.
constexpr std::int32_t round_int32(double v) { return saturate_int32(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace lib

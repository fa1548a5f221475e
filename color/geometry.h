// Integer pixel geometry of placement and clipping: a point and a rectangle whose right and
// bottom edges are exclusive.
#pragma once

#include <cstdint>

namespace math {

template <class T>
struct point2 {
  T x{};
  T y{};
  friend constexpr bool operator==(const point2&, const point2&) = default;
};

// Holds the pixels x0 <= x < x1, y0 <= y < y1.
struct rect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  friend constexpr bool operator==(const rect&, const rect&) = default;
};

}  // namespace math

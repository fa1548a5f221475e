// lib::color: a colour of four bytes in the order a, r, g, b.
#pragma once

#include <cstdint>

namespace lib {

struct color {
  std::uint8_t a = 0;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const color&, const color&) = default;
};

// Each byte a·(1 − t) + b·t, rounded to nearest with halves away from zero;
// t runs from 0 (gives a) to 1 (gives b).
color lerp_color(const color& a, const color& b, double t);

}  // namespace lib

// The rules stored values meet on their way into the player: enumerations outside their
// range take a fixed value, doubles must be finite.
#pragma once

#include <algorithm>
#include <cstdint>

#include "color/geometry_archive.h"
#include "foundation/archive_values.h"

namespace vkr {

inline std::int32_t in_range(std::int32_t v, std::int32_t lo, std::int32_t hi,
                             std::int32_t fallback) {
  return v >= lo && v <= hi ? v : fallback;
}

template <io::archive_in In>
std::int32_t read_in_range(In& in, std::int32_t lo, std::int32_t hi, std::int32_t fallback) {
  return in_range(io::read_as<std::int32_t>(in), lo, hi, fallback);
}

// io::invalid_format "Invalid number" for infinities and not-a-number.
template <io::archive_in In>
double read_finite(In& in) {
  const auto v = io::read_as<double>(in);
  io::check_finite(v);
  return v;
}

// A point of two finite doubles.
template <io::archive_in In>
math::point2<double> read_finite_point(In& in) {
  const auto p = io::read_as<math::point2<double>>(in);
  io::check_finite(p.x);
  io::check_finite(p.y);
  return p;
}

// A position given as fractions of the window, as the panels' own setters keep it.
template <io::archive_in In>
math::point2<double> read_fraction_point(In& in) {
  const auto p = read_finite_point(in);
  return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

}  // namespace vkr

// The rules stored values meet on their way into the player: enumerations outside their
// range take a fixed value, doubles must be finite.
#pragma once

#include <cstdint>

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

}  // namespace vkr

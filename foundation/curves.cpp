// Colour curves in double precision; callers evaluate them into tables, never per pixel.
#include "foundation/curves.h"

#include <bit>
#include <cmath>

namespace img {

double linear_to_srgb(double x) {
  if (x > 0.0031308) return 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
  return 12.92 * x;
}

double srgb_to_linear(double x) {
  if (x > 0.04045) return std::pow((x + 0.055) / 1.055, 2.4);
  return x / 12.92;
}

int linear_to_log_code(double v) {
  const double y = v * 0.9892022483767229 + 0.0107977516232771;
  if (!(y > 0)) return 0;
  const double code = 300 * std::log10(y) + 685;
  if (code <= 0) return 0;
  if (code >= 1023) return 1023;  // also an infinite code, before the conversion to int
  return static_cast<int>(code);
}

std::uint8_t fraction_to_byte(float v) {
  const float s = 1.0f + v;
  if (!(s > 1.0f)) return 0;
  if (s >= 2.0f) return 255;
  return static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(s) >> 15);
}

}  // namespace img

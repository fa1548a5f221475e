// The colour curves that the lower layers share: sRGB encoding and decoding, the 10-bit
// printing-density log code of linear light, and the clamping conversion of 0..1 to a byte.
#pragma once

#include <cstdint>

namespace img {

// 12.92 x at or below 0.0031308 (negative values included), else 1.055 x^(1/2.4) - 0.055.
// No clamping.
double linear_to_srgb(double x);
// x / 12.92 at or below 0.04045, else ((x + 0.055) / 1.055)^2.4.
double srgb_to_linear(double x);
// 685 + 300 log10(0.9892022483767229 v + 0.0107977516232771), truncated toward zero and limited
// to 0..1023; 0 when the argument of the logarithm is not positive or not a number.
// Linear 0 gives 95, linear 1 gives 685.
int linear_to_log_code(double v);
// 0 when 1 + v is at most 1 (and for NaN), 255 when it is at least 2, else the top eight mantissa
// bits of the float 1 + v: floor(256 v) up to the rounding of 1 + v.
std::uint8_t fraction_to_byte(float v);

}  // namespace img

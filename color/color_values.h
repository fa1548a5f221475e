// Scalar colour functions from which the cached tables are built: log codes, the 14-bit
// fixed form, colour temperature and the hue/saturation matrix. Too slow per pixel; the
// image passes only look their results up.
#pragma once

#include <array>

#include "foundation/curves.h"

namespace img {

// Linear light of a 10-bit printing-density log code (black 95, white 685, 300 per decade).
double log_code_to_linear(double code);
double log_code_to_linear(int code);

// The 14-bit fixed form of x: index i stands for i / 4096 - 0.125, limited to 0..16383.
unsigned float_to_fixed14(double x);

// Value that a 14-bit fixed index stands for.
inline double fixed14_to_float(int i) { return i / 4096.0 - 0.125; }

// Red, green and blue multipliers of a colour temperature in kelvin (clamped to 1000..40000).
void kelvin_to_rgb(double kelvin, double& red, double& green, double& blue);

// Rows output red, green, blue; columns input red, green, blue.
using matrix3 = std::array<std::array<double, 3>, 3>;
matrix3 hue_saturation_matrix(int hue_degrees, int saturation_percent);

}  // namespace img

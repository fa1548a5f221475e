// Scalar colour functions, evaluated once per table entry.
#include "color/color_values.h"

#include <algorithm>
#include <cmath>

namespace img {

double log_code_to_linear(double code) {
  // The offset is 10^((95 - 685) / 300) and the factor is 1 / (1 - offset), so 685 gives 1. Code
  // 95 returns early because rounding in pow could leave a residue; lower codes give negative
  // values.
  if (code == 95) return 0;
  return (std::pow(10.0, (code - 685) * 0.0033333333333333335) - 0.0107977516232771) *
         1.010915615730753;
}

double log_code_to_linear(int code) { return log_code_to_linear(static_cast<double>(code)); }

unsigned float_to_fixed14(double x) {
  const double y = x + 0.125;
  // The negated test also sends NaN to 0, before the cast.
  if (!(y > 0)) return 0;
  if (y >= 3.999755859375) return 16383;
  return static_cast<unsigned>(y * 4096 + 0.5);
}

void kelvin_to_rgb(double kelvin, double& red, double& green, double& blue) {
  const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100;
  if (t <= 66) {
    red = 1;
  } else {
    red = std::clamp(1.292936186062745 * std::pow(t - 60, -0.1332047592), 0.0, 1.0);
    red = srgb_to_linear(red);
  }
  // At t = 66 this fit gives about 1.0025, so the clamp below makes green 1; red and blue are 1
  // there too, leaving 6600 K neutral.
  double g = t <= 66 ? (99.4708025861 * std::log(t) - 161.1195681661) / 255
                     : 1.129890860895294 * std::pow(t - 60, -0.0755148492);
  green = srgb_to_linear(std::clamp(g, 0.0, 1.0));
  if (t >= 66) {
    blue = 1;
  } else if (t <= 19) {
    blue = 0;
  } else {
    double b = (138.5177312231 * std::log(t - 10) - 305.0447927307) / 255;
    blue = srgb_to_linear(std::clamp(b, 0.0, 1.0));
  }
}

namespace {

matrix3 multiply(const matrix3& a, const matrix3& b) {
  matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

}  // namespace

matrix3 hue_saturation_matrix(int hue_degrees, int saturation_percent) {
  const double theta = hue_degrees * 3.141592653589793 / 180;
  const double f = saturation_percent / 100.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // RGB to (Y, R-Y, B-Y) with the Rec. 709 weights, rotate and scale the chroma plane, back.
  const matrix3 to_chroma{
      {{0.2126, 0.7152, 0.0722}, {0.7874, -0.7152, -0.0722}, {-0.2126, -0.7152, 0.9278}}};
  // The ratios of 0.7874 and 0.9278, the largest R-Y and B-Y, put both axes on one scale for the
  // rotation. The first row passes Y through, so luma survives any hue or saturation.
  const matrix3 rotate{
      {{1, 0, 0}, {0, f * c, f * s * 0.7874 / 0.9278}, {0, -f * s * 0.9278 / 0.7874, f * c}}};
  const matrix3 from_chroma{{{1, 1, 0}, {1, -0.2972595078299777, -0.10095078299776288}, {1, 0, 1}}};
  return multiply(from_chroma, multiply(rotate, to_chroma));
}

}  // namespace img

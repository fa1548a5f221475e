/*
 * Checks the scalar colour functions at fixed points, at and beyond their input limits, and
 * through properties such as the round trip of log codes and the luma kept by a rotation. The
 * tests share no state and can run in any order.
 */
#include "color/color_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace img {
namespace {

TEST(ColorValues, LogCodeToLinear) {
  EXPECT_EQ(log_code_to_linear(95), 0.0);
  EXPECT_NEAR(log_code_to_linear(685), 1.0, 1e-15);
  EXPECT_NEAR(log_code_to_linear(0), -0.00565, 1e-5);
  EXPECT_NEAR(log_code_to_linear(1023), 13.52, 0.01);
  EXPECT_EQ(log_code_to_linear(300), log_code_to_linear(300.0));
  // Inverse of the encoding at every code above black.
  for (int c = 96; c < 1023; ++c) EXPECT_EQ(linear_to_log_code(log_code_to_linear(c) + 1e-9), c);
}

TEST(ColorValues, FloatToFixed14) {
  // 1 / 8192 - 0.125 lies half a step above index 0 and rounds up to 1; 3.875 would be 16384 and
  // is held at 16383.
  const struct {
    double x;
    unsigned fixed;
  } cases[] = {{0, 512},
               {1, 4608},
               {-0.125, 0},
               {-1, 0},
               {3.875, 16383},
               {3.9, 16383},
               {1.0 / 8192 - 0.125, 1},
               {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(float_to_fixed14(c.x), c.fixed) << c.x;
}

TEST(ColorValues, KelvinToRgb) {
  // 500 and 90000 must repeat the results of 1000 and 40000, the ends of the clamp.
  const struct {
    double k, r, g, b;
  } cases[] = {{6600, 1, 1, 1},           {1000, 1, 0.0577, 0},
               {3200, 1, 0.4771, 0.1985}, {40000, 0.3125, 0.4883, 1},
               {500, 1, 0.0577, 0},       {90000, 0.3125, 0.4883, 1}};
  for (const auto& c : cases) {
    double r, g, b;
    kelvin_to_rgb(c.k, r, g, b);
    EXPECT_NEAR(r, c.r, 5e-4) << c.k;
    EXPECT_NEAR(g, c.g, 5e-4) << c.k;
    EXPECT_NEAR(b, c.b, 5e-4) << c.k;
  }
  double r, g, b;
  kelvin_to_rgb(6600, r, g, b);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(b, 1.0);
}

TEST(ColorValues, HueSaturationMatrix) {
  const matrix3 id = hue_saturation_matrix(0, 100);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i][j], i == j ? 1 : 0, 1e-12);
  // Saturation 0 zeroes every chroma term, so the hue of 45 has no effect and each output is the
  // luma.
  const matrix3 grey = hue_saturation_matrix(45, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(grey[i][0], 0.2126, 1e-12);
    EXPECT_NEAR(grey[i][1], 0.7152, 1e-12);
    EXPECT_NEAR(grey[i][2], 0.0722, 1e-12);
  }
  // Any rotation keeps the luma of every input.
  const matrix3 m = hue_saturation_matrix(120, 150);
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(0.2126 * m[0][j] + 0.7152 * m[1][j] + 0.0722 * m[2][j],
                id[0][j] * 0.2126 + id[1][j] * 0.7152 + id[2][j] * 0.0722, 1e-12);
}

}  // namespace
}  // namespace img

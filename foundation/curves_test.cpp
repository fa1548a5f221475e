// The shared colour curves at their landmarks and branch points.
#include "foundation/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Both functions are straight lines up to a threshold and power curves above it, so the checks sit
// on the thresholds, beside them, below zero and at one.
TEST(Curves, SrgbBothWays) {
  // The comparisons are strict, so the threshold itself still belongs to the line and must match
  // it exactly.
  EXPECT_DOUBLE_EQ(img::srgb_to_linear(0.04045), 0.04045 / 12.92);
  EXPECT_DOUBLE_EQ(img::linear_to_srgb(0.0031308), 12.92 * 0.0031308);
  // Just above the threshold the power branch answers; 1e-7 allows for the tiny step where the two
  // pieces meet.
  EXPECT_NEAR(img::srgb_to_linear(0.04045 + 1e-12), 0.04045 / 12.92, 1e-7);
  EXPECT_NEAR(img::linear_to_srgb(0.0031308 + 1e-12), 12.92 * 0.0031308, 1e-7);
  EXPECT_DOUBLE_EQ(img::linear_to_srgb(-0.5), -6.46);  // the line continues below 0
  EXPECT_DOUBLE_EQ(img::srgb_to_linear(-0.5), -0.5 / 12.92);
  EXPECT_NEAR(img::linear_to_srgb(1.0), 1.0, 1e-15);
  EXPECT_NEAR(img::srgb_to_linear(1.0), 1.0, 1e-15);
  EXPECT_NEAR(img::linear_to_srgb(0.5), 0.7353569830524495, 1e-12);
  EXPECT_GT(img::linear_to_srgb(4.0), 1.0);  // no clamping
  // 1/64 is exact in binary, so the sum gathers no error and the loop does reach 1.0.
  for (double x = 0; x <= 1.0; x += 1.0 / 64)
    EXPECT_NEAR(img::linear_to_srgb(img::srgb_to_linear(x)), x, 1e-12) << x;
}

TEST(Curves, LogCodesTruncate) {
  // For 0.18 the code before truncation is about 467.8, giving 467; -0.02 makes the logarithm's
  // argument negative, giving 0.
  struct {
    double v;
    int code;
  } cases[] = {{0, 95},        {1, 685},
               {0.18, 467},    {-0.02, 0},
               {18.0, 1023},   {1e6, 1023},
               {0.0001, 96},   {INFINITY, 1023},
               {-INFINITY, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(img::linear_to_log_code(c.v), c.code) << c.v;
  // The code of the sRGB bytes 0 and 255, as the 8-bit log writers use them.
  EXPECT_EQ(img::linear_to_log_code(img::srgb_to_linear(0 / 255.0)), 95);
  EXPECT_EQ(img::linear_to_log_code(img::srgb_to_linear(255 / 255.0)), 685);
}

TEST(Curves, FractionToByte) {
  struct {
    float v;
    int byte;
  } cases[] = {{0.5f, 128},   {1.0f, 255},    {0.0f, 0},       {-3.0f, 0},
               {0.999f, 255}, {-INFINITY, 0}, {INFINITY, 255}, {1.0f / 256, 1},
               {0.25f, 64},   {0.0039f, 0},   {2.0f, 255},     {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(img::fraction_to_byte(c.v), c.byte) << c.v;
  // i / 256 and 1 + i / 256 are exact floats, so no rounding can shift a byte.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(img::fraction_to_byte(i / 256.0f), i);
}

}  // namespace

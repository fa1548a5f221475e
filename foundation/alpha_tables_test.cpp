// The alpha-range and reciprocal tables: their published values and invariants.
#include "foundation/alpha_tables.h"

#include <gtest/gtest.h>

namespace {

using img::alpha_range_highlights_table;
using img::alpha_range_midtones_table;
using img::alpha_range_shadows_table;
using img::alpha_reciprocal_table;

// The 51 entries of fall cover source values 51 to 101, so value k is at fall[k - 51]: 76 reads
// entry 25, which is 131. Outside that stretch the curve is flat, 255 below and 0 above.
TEST(AlphaTables, ShadowsCurve) {
  const int fall[] = {255, 255, 254, 252, 251, 248, 245, 242, 238, 234, 229, 225, 219,
                      214, 208, 202, 195, 189, 182, 175, 168, 161, 154, 146, 139, 131,
                      124, 116, 109, 101, 94,  87,  80,  73,  66,  60,  53,  47,  41,
                      36,  30,  26,  21,  17,  13,  10,  7,   4,   3,   1,   0};
  for (int k = 0; k <= 50; ++k) EXPECT_EQ(alpha_range_shadows_table[k], 255) << k;
  for (int k = 51; k <= 101; ++k) EXPECT_EQ(alpha_range_shadows_table[k], fall[k - 51]) << k;
  for (int k = 102; k < 256; ++k) EXPECT_EQ(alpha_range_shadows_table[k], 0) << k;
}

TEST(AlphaTables, RangesDivideEveryValue) {
  for (int k = 0; k < 256; ++k) {
    const int s = alpha_range_shadows_table[k], m = alpha_range_midtones_table[k],
              h = alpha_range_highlights_table[k];
    EXPECT_EQ(s + m + h, 255) << k;
    // Highlights mirror shadows about the middle of the scale: highlights at 179 equal shadows at
    // 76, both 131.
    EXPECT_EQ(h, alpha_range_shadows_table[255 - k]) << k;
    // Shadows reach 0 at 101 and highlights leave it at 155, so a value blends midtones with at
    // most one neighbour.
    EXPECT_TRUE(s == 0 || h == 0) << k;
    if (k > 0) {
      EXPECT_LE(s, alpha_range_shadows_table[k - 1]) << k;
      EXPECT_GE(h, alpha_range_highlights_table[k - 1]) << k;
    }
  }
  struct {
    int k, s, m, h;
  } cases[] = {{0, 255, 0, 0},     {255, 0, 0, 255}, {128, 0, 255, 0}, {76, 131, 124, 0},
               {179, 0, 124, 131}, {52, 255, 0, 0},  {53, 254, 1, 0},  {100, 1, 254, 0},
               {101, 0, 255, 0},   {154, 0, 255, 0}, {155, 0, 254, 1}, {203, 0, 0, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(alpha_range_shadows_table[c.k], c.s) << c.k;
    EXPECT_EQ(alpha_range_midtones_table[c.k], c.m) << c.k;
    EXPECT_EQ(alpha_range_highlights_table[c.k], c.h) << c.k;
  }
}

TEST(AlphaTables, Reciprocal) {
  EXPECT_EQ(alpha_reciprocal_table[0], 0);
  EXPECT_EQ(alpha_reciprocal_table[1], 65280);
  EXPECT_EQ(alpha_reciprocal_table[2], 32640);
  // 65280 / 7 is 9325.7; the table holds the truncated quotient.
  EXPECT_EQ(alpha_reciprocal_table[7], 9325);
  EXPECT_EQ(alpha_reciprocal_table[128], 510);
  EXPECT_EQ(alpha_reciprocal_table[255], 256);
  for (int a = 0; a < 256; ++a) {
    EXPECT_LE(a * alpha_reciprocal_table[a], 65280);
    // Premultiplied colour does not exceed its alpha, so c stops at a. Within that range the
    // result must fit a byte without clamping.
    for (int c = 0; c <= a; ++c) ASSERT_LE((c * alpha_reciprocal_table[a]) >> 8, 255);
  }
  EXPECT_EQ((1 * alpha_reciprocal_table[1]) >> 8, 255);
  EXPECT_EQ((255 * alpha_reciprocal_table[255]) >> 8, 255);
  // Truncation costs one step here: 7 * 9325 = 65275, and shifted right by 8 that gives 254,
  // although colour equals alpha.
  EXPECT_EQ((7 * alpha_reciprocal_table[7]) >> 8, 254);
}

}  // namespace

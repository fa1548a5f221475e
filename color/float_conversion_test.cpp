/*
 * Checks the conversion of frames to linear float planes against values obtained by another route:
 * the sRGB curve for bytes, direct look-ups in the transfer's tables for halves, and a reference
 * interpolation for the 3-D table. The tests set up a transfer, convert small images and compare
 * planes, where 0 is blue, 1 green, 2 red and 3 alpha. Where the comparison is exact, a different
 * rounding fails as surely as a swapped table block.
 */
#include "color/float_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "color/display_transfer.h"
#include "color/table3d_test_support.h"
#include "color/transfer.h"
#include "foundation/curves.h"
#include "foundation/float_image.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"

namespace img {
namespace {

// The 16 x 16 pixels hold each byte value once in every plane. Colour goes through the sRGB curve
// while alpha is only divided by 255: byte 128 gives about 0.216 in green but 0.502 in alpha.
TEST(FloatConversion, BytesGiveLinearLightAndAlpha) {
  const transfer t;
  image src("BGRA", 8, 16, 16);
  for (int i = 0; i < 256; ++i)
    for (int p = 0; p < 4; ++p) src.planes[p][i] = static_cast<std::uint8_t>(i);
  src.path = "x.png";
  float_image f;
  convert_with_transfer(f, src, t, false);
  ASSERT_EQ(f.planes[3].size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(f.planes[1][i], static_cast<float>(srgb_to_linear(i / 255.0)));
    EXPECT_EQ(f.planes[3][i], static_cast<float>(i / 255.0));
  }
  EXPECT_EQ(f.path, "x.png");
  // f still holds the alpha of the first frame here, so the conversion has to empty plane 3 when
  // the new source has none.
  image bgr("BGR", 8, 2, 2);
  convert_with_transfer(f, bgr, t, true);
  EXPECT_TRUE(f.planes[3].empty());
}

TEST(FloatConversion, HalfWithMissingPlaneAndPackedForms) {
  transfer t;
  t.set_gain(0, 200);
  image half;
  // The zero between 'B' and 'R' leaves out green; its float plane must still exist and be filled
  // with 0.
  half.create_like({'B', 0, 'R', 0, 0, 0, 0, 0}, 16, 3, 1);
  const std::uint16_t v[3] = {float_to_half(0.25f), float_to_half(1.5f), float_to_half(-1.0f)};
  std::memcpy(half.planes[0].data(), v, 6);
  std::memcpy(half.planes[2].data(), v, 6);
  float_image f;
  convert_with_transfer(f, half, t, false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.planes[1][i], 0.0f);
    // The half's 16-bit pattern is itself the index into a block of 65536 floats, so negative
    // values need no special case. Blue uses block 0, red block 2.
    EXPECT_EQ(f.planes[0][i], t.half_table_linear()[v[i]]);
    EXPECT_EQ(f.planes[2][i], t.half_table_linear()[2 * 65536 + v[i]]);
  }
  // Gain 200 doubles channel 0 only: 0.25 becomes 0.5 in blue, while red keeps 1.5, above 1.
  EXPECT_EQ(f.planes[0][0], 0.5f);  // linear, not encoded, not clamped
  EXPECT_EQ(f.planes[2][1], 1.5f);
  // Big- and little-endian words with the same codes give the same floats.
  image be("U", 32, 4, 1), le("u", 32, 4, 1);
  for (int i = 0; i < 4; ++i) {
    // Red takes the top ten bits, green the next ten, blue the ten above the two unused low bits.
    // Pixel 0 holds codes 95, 685 and 1023; code 685 is linear 1.0.
    const std::uint32_t w = std::uint32_t(100 * i + 95) << 22 | (685 - i) << 12 | (1023 - i) << 2;
    const std::uint32_t b = __builtin_bswap32(w);
    std::memcpy(le.planes[0].data() + 4 * i, &w, 4);
    std::memcpy(be.planes[0].data() + 4 * i, &b, 4);
  }
  float_image fb, fl;
  convert_with_transfer(fb, be, t, false);
  convert_with_transfer(fl, le, t, false);
  EXPECT_EQ(fb.planes[0], fl.planes[0]);
  EXPECT_EQ(fb.planes[2], fl.planes[2]);
  EXPECT_EQ(fl.planes[2][0], 0.0f);  // code 95 is black
  EXPECT_NEAR(fl.planes[1][0], 1.0f, 1e-6);
}

TEST(FloatConversion, HueSaturationPass) {
  image src("BGR", 8, 2, 1);
  src.planes[0] = {50, 10};
  src.planes[1] = {50, 200};
  src.planes[2] = {50, 90};
  for (bool srgb : {false, true}) {
    float_image plain, same, mixed;
    transfer neutral;
    convert_with_transfer(plain, src, neutral, srgb);
    transfer disabled;
    // A hue of 40 would change the second pixel, so equality with the neutral result shows that
    // the disabled flag also skips the hue/saturation pass.
    disabled.set_hue(0, 40);
    disabled.set_cc_disabled(true);
    float_image off;
    convert_with_transfer(off, src, disabled, srgb);
    EXPECT_EQ(off.planes[0], plain.planes[0]);
    transfer t;
    for (int c = 0; c < 3; ++c) t.set_hue(c, 70), t.set_saturation(c, 140);
    convert_with_transfer(same, src, t, srgb);
    // A grey pixel stays grey with the same settings in every channel.
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(same.planes[p][0], plain.planes[p][0], 1e-6) << srgb;
    EXPECT_GT(std::fabs(same.planes[0][1] - plain.planes[0][1]), 1e-3);
    transfer u;
    // Only red's contribution is desaturated while blue and green stay neutral, so the
    // contributions no longer add up to grey and even pixel 0 shifts.
    u.set_saturation(2, 0);
    convert_with_transfer(mixed, src, u, srgb);
    EXPECT_GT(std::fabs(mixed.planes[2][0] - plain.planes[2][0]), 1e-4) << srgb;
  }
}

class Table3dFloat : public ::testing::Test {
 protected:
  void SetUp() override {
    lattice = test::random_lattice(11);
    t.set_lookup_table("cube", lookup_table::from_table3d(lattice.data(), false));
    // Gain on channel 1 alone makes the green block of the float table differ from the others, so
    // a mixed-up block offset shows.
    t.set_gain(1, 130);
  }
  std::vector<std::uint16_t> lattice;
  transfer t;
};

TEST_F(Table3dFloat, FloatsMatchReferenceInEveryForm) {
  const float* table = t.float_table_linear();
  for (const test::source& s : test::sources(3)) {
    float_image dst;
    convert_with_transfer(dst, s.img, t, false);
    for (std::size_t i = 0; i < s.codes.size(); ++i) {
      // This form is expected to bypass the lattice: its single code is looked up in the red block
      // of the 3 x 1024 log table, which starts at 2048.
      if (s.form == "W") {
        ASSERT_EQ(dst.planes[2][i], t.log_table_linear()[2048 + s.codes[i][0]]);
        continue;
      }
      int want[3];
      test::reference(lattice.data(), s.codes[i][0], s.codes[i][1], s.codes[i][2], want);
      // The reference gives 14-bit values in the order red, green, blue, but the table has its
      // blue block first, so red is found at 2 x 16384 = 32768.
      ASSERT_EQ(dst.planes[2][i], table[32768 + want[0]]) << s.form << " " << i;
      ASSERT_EQ(dst.planes[1][i], table[16384 + want[1]]) << s.form << " " << i;
      ASSERT_EQ(dst.planes[0][i], table[want[2]]) << s.form << " " << i;
    }
    EXPECT_EQ(dst.planes[3].empty(), s.form == "L") << s.form;
  }
}

}  // namespace
}  // namespace img

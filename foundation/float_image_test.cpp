// The float working image: creation, attributes, the parallel fill and the byte conversion.
#include "foundation/float_image.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <random>

#include "foundation/curves.h"
#include "foundation/half_kernels.h"

namespace {

// The bytes that the two modes of to_image give for one value, from the curves directly.
int by_half(float v, bool colour) {
  // Going to half and back drops the mantissa bits that a half cannot hold, which is the same loss
  // the table lookup has.
  const double x = img::half_to_float(img::float_to_half(v));
  return img::fraction_to_byte(static_cast<float>(colour ? img::linear_to_srgb(x) : x));
}
// Rebuilds the value that stands for all floats sharing the upper 16 bits, without using a table,
// so that the table and its index are both checked against it.
int by_high_bits(float v, bool colour) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(v) & 0xFFFF0000u;
  // The exponent is tested in the full 32-bit word, so the shift is 23 where the table builder,
  // working on the upper half, shifts by 7.
  if (((b >> 23) & 0xFF) != 0xFF) b |= 0x8000;
  const double x = std::bit_cast<float>(b);
  return img::fraction_to_byte(static_cast<float>(colour ? img::linear_to_srgb(x) : x));
}

// Dirties an image first, so that defaults found after create prove a reset and not just a new
// object.
TEST(FloatImage, CreateSizesPlanesAndResetsAttributes) {
  img::float_image f;
  f.path = "x";
  f.frame_number = 9;
  f.metadata["a"] = "b";
  f.rate_numerator = 24;
  // Gives the image an alpha plane that create without alpha has to empty.
  f.planes[3].assign(4, 1.0f);
  f.create(5, 3, false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.planes[i].size(), 15u);
  EXPECT_TRUE(f.planes[3].empty());
  EXPECT_EQ(f.center[0], 2);
  EXPECT_EQ(f.center[1], 1);
  // The reference is a default object with only size, centre and planes filled in. The defaulted
  // comparison covers the base as well, so an attribute that create failed to reset would make the
  // two differ.
  img::float_image fresh;
  fresh.width = 5;
  fresh.height = 3;
  fresh.center = {2, 1};
  fresh.planes = f.planes;
  EXPECT_EQ(f, fresh);  // every attribute back to its default
  f.planes[0][3] = 0.5f;
  // The planes grow from 15 to 20 values, so index 3 is an old value and index 19 the last added
  // one.
  f.create(5, 4, true);  // growth keeps values and adds zeros
  EXPECT_EQ(f.planes[0][3], 0.5f);
  EXPECT_EQ(f.planes[0][19], 0.0f);
  EXPECT_EQ(f.planes[3].size(), 20u);
  EXPECT_THROW(f.create(-1, 3, false), std::length_error);

  img::image out;
  // Leaves out the alpha again, which is what makes to_image choose three channels below.
  f.create(5, 3, false);
  f.to_image(out, true);
  EXPECT_EQ(std::string(out.channels.data(), 3), "BGR");
  EXPECT_EQ(out.channels[3], 0);
  EXPECT_EQ(out.bits[0], 8);
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.height, 3);
}

TEST(FloatImage, AttributesTravelBothWays) {
  img::image src("BGR", 8, 2, 2);
  // Elements 2 and 3 are set to non-zero values to show that they get lost on the way.
  src.center = {1, 2, 3, 4, 0, 0, 0, 0};
  src.path = "/tmp/a.exr";
  src.modified_time = 77;
  src.frame_number = 12;
  src.timecode = img::timecode(0x01020304u, 5u);
  src.timecode2 = img::timecode(0x05060708u, 6u);
  src.keycode = img::keycode(1, 2, 3, 4, 5, 4, 64);
  src.rate_numerator = 2997;
  src.rate_denominator = 100;
  src.metadata["k"] = "v";

  img::float_image f;
  // create has to come before copy_attributes because it resets the attributes. It also sets the
  // centre to (1, 1), so the 2 expected in the second element can only come from src.
  f.create(2, 2, true);
  f.copy_attributes(src);
  EXPECT_EQ(f.center[0], 1);
  EXPECT_EQ(f.center[1], 2);
  EXPECT_EQ(f.path, src.path);
  EXPECT_EQ(f.modified_time, 77);
  EXPECT_EQ(f.frame_number, 12);
  EXPECT_EQ(f.timecode, src.timecode);
  EXPECT_EQ(f.timecode2, src.timecode2);
  EXPECT_EQ(f.keycode, src.keycode);
  EXPECT_EQ(f.rate_numerator, 2997);
  EXPECT_EQ(f.rate_denominator, 100);
  EXPECT_EQ(f.metadata, src.metadata);

  img::image out;
  f.to_image(out, true);
  EXPECT_EQ(std::string(out.channels.data(), 4), "BGRA");
  // The 3 and 4 of the source centre come back as 0, since the float image keeps two elements
  // only.
  EXPECT_EQ(out.center, (std::array<std::int32_t, 8>{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(out.path, src.path);
  EXPECT_EQ(out.modified_time, 77);
  EXPECT_EQ(out.frame_number, 12);
  EXPECT_EQ(out.timecode, src.timecode);
  EXPECT_EQ(out.timecode2, src.timecode2);
  EXPECT_EQ(out.keycode, src.keycode);
  EXPECT_EQ(out.rate_numerator, 2997);
  EXPECT_EQ(out.metadata, src.metadata);
}

TEST(FloatImage, ToImageBytesInBothModes) {
  // Covers both parts of the sRGB curve and the point near 0.0031308 where they meet, values
  // beyond both ends of the range, both infinities and negative zero. 65520 lies above the largest
  // finite half, 65504.
  const float values[] = {0.0f,   1.0f,      0.5f,     0.25f, 0.0031308f, 0.002f,
                          -0.5f,  -INFINITY, INFINITY, 2.0f,  0.18f,      1e-6f,
                          0.999f, 65520.0f,  -0.0f,    0.75f, 0.0404f,    0.9f};
  const int n = sizeof values / sizeof values[0];
  img::float_image f;
  f.create(n, 1, true);
  // All four planes get the same values, so one input shows both the colour and the alpha table.
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < 4; ++p) f.planes[p][i] = values[i];
  for (bool through_half : {true, false}) {
    img::image out;
    f.to_image(out, through_half);
    for (int i = 0; i < n; ++i) {
      const float v = values[i];
      const int colour = through_half ? by_half(v, true) : by_high_bits(v, true);
      const int alpha = through_half ? by_half(v, false) : by_high_bits(v, false);
      for (int p = 0; p < 3; ++p) ASSERT_EQ(out.planes[p][i], colour) << v << " " << through_half;
      ASSERT_EQ(out.planes[3][i], alpha) << v << " " << through_half;
    }
    // Landmarks: black, white, the ends of the range, and alpha as floor(256 x).
    EXPECT_EQ(out.planes[0][0], 0);
    // 256 x 1.0 is 256, which the clamp brings down to 255.
    EXPECT_EQ(out.planes[0][1], 255);
    EXPECT_EQ(out.planes[0][6], 0);
    EXPECT_EQ(out.planes[0][7], 0);
    EXPECT_EQ(out.planes[0][8], 255);
    EXPECT_EQ(out.planes[3][1], 255);
    // 0.5 gives exactly 128 through a half. By upper bits it is evaluated as 0.501953125, which
    // makes 128.5 and still ends at 128.
    EXPECT_EQ(out.planes[3][2], 128);
    EXPECT_EQ(out.planes[3][0], 0);
  }
  // The straight-line part of the curve: 12.92 x before the byte conversion.
  EXPECT_EQ(by_half(0.002f, true), img::fraction_to_byte(static_cast<float>(
                                       12.92 * img::half_to_float(img::float_to_half(0.002f)))));
}

TEST(FloatImage, RowConversionsMatchPerValueModels) {
  std::mt19937 rng(21);
  std::vector<std::uint8_t> table(65536);
  // Random entries make a wrong index likely to show, where a smooth table could hide a
  // neighbouring one.
  for (auto& t : table) t = static_cast<std::uint8_t>(rng());
  // The lengths lie on both sides of multiples of four, so the grouped loop and the single-value
  // loop are run alone, together and not at all.
  for (size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 17, 33})
    for (size_t off : {0, 1, 3}) {
      std::vector<float> src(n + off);
      // Raw random bits also produce NaN, infinities and denormals, which the index computation
      // has to accept.
      for (auto& v : src) v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
      // Four extra bytes of 0xEE after the row reveal a write past its end.
      std::vector<std::uint8_t> a(n + off + 4, 0xEE), b(n + off + 4, 0xEE);
      img::row_float_to_byte(src.data() + off, table.data(), a.data() + off, n);
      img::row_float_high_to_byte(src.data() + off, table.data(), b.data() + off, n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(a[off + i], table[img::float_to_half(src[off + i])]);
        ASSERT_EQ(b[off + i], table[std::bit_cast<std::uint32_t>(src[off + i]) >> 16]);
      }
      for (size_t i = n + off; i < a.size(); ++i) ASSERT_EQ(a[i] & b[i], 0xEE);
      std::vector<float> fill(n + off + 4, -1.0f);
      // The offsets move the start by 4 or 12 bytes, which varies how many single values precede
      // the aligned stores.
      img::row_fill_float(0.25f, fill.data() + off, n);
      // Values on both sides of the filled range must still be -1.
      for (size_t i = 0; i < fill.size(); ++i)
        ASSERT_EQ(fill[i], i >= off && i < off + n ? 0.25f : -1.0f);
    }
}

TEST(FloatImage, FillPlaneFloat) {
  img::float_plane empty;
  // An empty plane has to stay empty, with nothing written.
  img::fill_plane_float(empty, 1.0f);
  EXPECT_TRUE(empty.empty());
  img::float_plane p(262145, 0.0f);  // one parallel block and one value on the calling thread
  img::fill_plane_float(p, 0.75f);
  for (float v : p) ASSERT_EQ(v, 0.75f);
}

TEST(FloatImage, SameBytesWithOneThreadAsWithMany) {
  std::mt19937 rng(8);
  // The range goes past 0 and 1, so both clamps take part.
  std::uniform_real_distribution<float> d(-0.2f, 1.3f);
  img::float_image f;
  f.create(37, 29, true);
  for (auto& p : f.planes)
    for (auto& v : p) v = d(rng);
  img::image one, many;
  // The thread count is a setting that outlives the test, so it is saved here and put back before
  // the comparison.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  f.to_image(one, true);
  omp_set_num_threads(8);
  f.to_image(many, true);
  omp_set_num_threads(threads);
  EXPECT_EQ(one, many);
}

TEST(FloatImage, ShortPlaneIsRefused) {
  img::float_image f;
  f.create(4, 4, false);
  // 16 values are needed. Shortening the second plane instead of the first shows that the check
  // goes on past plane 0.
  f.planes[1].resize(15);
  img::image out;
  EXPECT_THROW(f.to_image(out, true), std::length_error);
}

}  // namespace

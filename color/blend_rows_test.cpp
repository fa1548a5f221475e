// Pinned values of the row operations: where the group-of-eight and the tail arithmetic of
// the byte kernels differ, the edges of each formula, and the combinations that share an
// operation.
#include "color/blend_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "color/composite.h"

namespace img {
namespace {

using u8 = std::uint8_t;

// One row of n pixels with the same bytes in every plane of each role.
image row_image(const std::string& letters, int n, u8 colour, u8 alpha = 0, u8 depth = 0) {
  image im(letters, 8, n, 1);
  for (int p = 0; p < 3; ++p)
    if (im.channels[p]) std::fill(im.planes[p].begin(), im.planes[p].end(), colour);
  if (im.channels[3]) std::fill(im.planes[3].begin(), im.planes[3].end(), alpha);
  if (im.channels[4]) std::fill(im.planes[4].begin(), im.planes[4].end(), depth);
  return im;
}

void blend(image& dst, const image& src, blend_type b, alpha_type a, int opacity,
           depth_blend_type z = depth_blend_type::ignore) {
  composite(dst, src, {0, 0}, a, b, z, opacity);
}

TEST(blend_rows, opaque_normal_pixels_in_the_tail_fall_one_short) {
  // Alpha type normal at a = 255: groups give s exactly, the tail d + ((s - d) * 255 >> 8).
  image dst = row_image("BGRA", 9, 0, 0);
  blend(dst, row_image("BGRA", 9, 255, 255), blend_type::normal, alpha_type::normal, 100);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(std::vector<u8>(dst.planes[p].begin(), dst.planes[p].begin() + 8),
              std::vector<u8>(8, 255));
    EXPECT_EQ(dst.planes[p][8], 254);
  }
  // Destination alpha: sat(a + mul(A, 0)) is 255 in both forms.
  EXPECT_EQ(dst.planes[3], std::vector<u8>(9, 255));
}

TEST(blend_rows, group_and_tail_products_differ_as_the_kernels_say) {
  // Multiply with alpha type ignore: mul(200, 200) is 157 in a group and 156 in the tail.
  image dst = row_image("BGR", 10, 200);
  blend(dst, row_image("BGR", 10, 200), blend_type::multiply, alpha_type::ignore, 100);
  EXPECT_EQ(dst.planes[0][7], 157);
  EXPECT_EQ(dst.planes[0][8], 156);
  // Opacity 99 is k = 253 (not 255): normal/ignore of 255 over 0 gives 253 in a group, and
  // the tail's 0 + (255 * 253 >> 8) = 252.
  image faded = row_image("BGR", 9, 0);
  blend(faded, row_image("BGR", 9, 255), blend_type::normal, alpha_type::ignore, 99);
  EXPECT_EQ(faded.planes[0][0], 253);
  EXPECT_EQ(faded.planes[0][8], 252);
}

struct edge_case {
  blend_type blend;
  alpha_type alpha;
  u8 s, a, d;
  u8 want_group, want_tail;
};

TEST(blend_rows, formula_edges) {
  const edge_case cases[] = {
      // a = 0 leaves d for alpha types normal and pm2 of every blend kind...
      {blend_type::normal, alpha_type::normal, 200, 0, 77, 77, 77},
      {blend_type::normal, alpha_type::pm2, 200, 0, 77, 77, 77},
      {blend_type::add, alpha_type::normal, 200, 0, 77, 77, 77},
      {blend_type::add, alpha_type::pm2, 200, 0, 77, 77, 77},
      {blend_type::multiply, alpha_type::normal, 200, 0, 77, 77, 77},
      {blend_type::multiply, alpha_type::pm2, 200, 0, 77, 77, 77},
      {blend_type::screen, alpha_type::normal, 200, 0, 77, 77, 77},
      {blend_type::screen, alpha_type::pm2, 200, 0, 77, 77, 77},
      {blend_type::difference, alpha_type::normal, 200, 0, 77, 77, 77},
      {blend_type::difference, alpha_type::pm2, 200, 0, 77, 77, 77},
      // ...while premultiplied colour with zero alpha still adds light.
      {blend_type::normal, alpha_type::pm, 100, 0, 77, 177, 177},
      {blend_type::add, alpha_type::pm, 100, 0, 77, 177, 177},
      // pm2 limits the colour to the alpha: 200 with a = 100 counts as 100.
      {blend_type::add, alpha_type::pm2, 200, 100, 0, 100, 100},
      {blend_type::difference, alpha_type::pm2, 200, 100, 0, 100, 100},
      // Add saturates; difference of equal values is 0.
      {blend_type::add, alpha_type::ignore, 200, 0, 100, 255, 255},
      {blend_type::difference, alpha_type::ignore, 123, 0, 123, 0, 0},
      // Multiply of 0 gives 0, onto 255 gives s in both forms.
      {blend_type::multiply, alpha_type::ignore, 0, 0, 180, 0, 0},
      {blend_type::multiply, alpha_type::ignore, 201, 0, 255, 201, 201},
      // Screen of 128 and 128.
      {blend_type::screen, alpha_type::ignore, 128, 0, 128, 192, 192},
  };
  for (const edge_case& c : cases) {
    image dst = row_image("BGRA", 9, c.d, 0);
    blend(dst, row_image("BGRA", 9, c.s, c.a), c.blend, c.alpha, 100);
    EXPECT_EQ(dst.planes[1][0], c.want_group) << int(c.blend) << "/" << int(c.alpha);
    EXPECT_EQ(dst.planes[1][8], c.want_tail) << int(c.blend) << "/" << int(c.alpha);
    if (c.blend != blend_type::normal) {
      EXPECT_EQ(dst.planes[3], std::vector<u8>(9, 0));
    }
  }
}

TEST(blend_rows, grey_sources_without_alpha) {
  // Alpha type ignore: the grey value goes into B, G and R and A becomes 255.
  image dst = row_image("BGRA", 9, 10, 20);
  blend(dst, row_image("L", 9, 90), blend_type::normal, alpha_type::ignore, 100);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.planes[p], std::vector<u8>(9, 90));
  EXPECT_EQ(dst.planes[3], std::vector<u8>(9, 255));
  // Alpha types normal and pm at full opacity: the grey value is its own alpha,
  // sat(g + mul(d, 255 - g)): 128 + mul(100, 127) is 177 in a group and 177 in the tail.
  for (alpha_type a : {alpha_type::normal, alpha_type::pm}) {
    image over = row_image("BGRA", 9, 100, 100);
    blend(over, row_image("L", 9, 128), blend_type::normal, a, 100);
    EXPECT_EQ(over.planes[2][0], 128 + (100 * (127 + 0) >> 8));
    EXPECT_EQ(over.planes[2][8], 128 + 100 * 127 / 255);
    EXPECT_EQ(over.planes[3][8], 128 + 100 * 127 / 255);
  }
  // Onto a grey destination it is copied; pm2 and reduced opacity take normal/ignore.
  image grey = row_image("L", 9, 100);
  blend(grey, row_image("L", 9, 128), blend_type::normal, alpha_type::pm, 100);
  EXPECT_EQ(grey.planes[0], std::vector<u8>(9, 128));
  image pm2 = row_image("BGRA", 9, 100, 100);
  blend(pm2, row_image("L", 9, 128), blend_type::normal, alpha_type::pm2, 100);
  EXPECT_EQ(pm2.planes[0], std::vector<u8>(9, 128));
  EXPECT_EQ(pm2.planes[3], std::vector<u8>(9, 255));
}

TEST(blend_rows, shared_operations_give_identical_results) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> v(0, 255);
  image src("BGRA", 8, 37, 5), dst0("BGRA", 8, 37, 5);
  for (image* im : {&src, &dst0})
    for (auto& plane : im->planes)
      for (auto& b : plane) b = static_cast<u8>(v(rng));
  for (int opacity : {100, 60}) {
    // Alpha type pm with add (and screen, difference) is ignore; with multiply it is pm2.
    for (blend_type b : {blend_type::add, blend_type::screen, blend_type::difference}) {
      image x = dst0, y = dst0;
      blend(x, src, b, alpha_type::pm, opacity);
      blend(y, src, b, alpha_type::ignore, opacity);
      EXPECT_EQ(x.planes, y.planes) << int(b);
    }
    image x = dst0, y = dst0;
    blend(x, src, blend_type::multiply, alpha_type::pm, opacity);
    blend(y, src, blend_type::multiply, alpha_type::pm2, opacity);
    EXPECT_EQ(x.planes, y.planes);
  }
}

TEST(blend_rows, opacity_zero_and_passes_out_of_range) {
  // Opacity 0 leaves colour unchanged; depth replace still copies the depth.
  image dst = row_image("BGRAZ", 11, 60, 255, 5);
  blend(dst, row_image("BGRAZ", 11, 250, 255, 200), blend_type::normal, alpha_type::pm, 0,
        depth_blend_type::replace);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.planes[p], std::vector<u8>(11, 60));
  EXPECT_EQ(dst.planes[4], std::vector<u8>(11, 200));
  // Blend kind 5 with depth replace copies depth and nothing else.
  image five = row_image("BGRAZ", 11, 60, 70, 5);
  blend(five, row_image("BGRAZ", 11, 250, 255, 200), static_cast<blend_type>(5), alpha_type::normal,
        100, depth_blend_type::replace);
  EXPECT_EQ(five.planes[0], std::vector<u8>(11, 60));
  EXPECT_EQ(five.planes[3], std::vector<u8>(11, 70));
  EXPECT_EQ(five.planes[4], std::vector<u8>(11, 200));
  // Combine keeps the larger depth; without a destination depth plane nothing changes.
  image near = row_image("BGRAZ", 11, 60, 70, 150);
  blend(near, row_image("BGRAZ", 11, 250, 255, 100), static_cast<blend_type>(-1),
        alpha_type::normal, 100, depth_blend_type::combine);
  EXPECT_EQ(near.planes[4], std::vector<u8>(11, 150));
  image flat = row_image("BGRA", 11, 60, 70);
  const image flat0 = flat;
  blend(flat, row_image("BGRAZ", 11, 250, 255, 100), blend_type::normal, static_cast<alpha_type>(9),
        100, depth_blend_type::combine);
  EXPECT_EQ(flat, flat0);
}

TEST(blend_rows, draw_row_is_the_premultiplied_over) {
  image dst = row_image("BGRA", 9, 100, 50);
  draw_row(row_image("BGRA", 9, 60, 128), 0, dst, 0, 9);
  // sat(60 + mul(100, 127)) and sat(128 + mul(50, 127)), group then tail.
  EXPECT_EQ(dst.planes[0][0], 60 + (100 * 127 >> 8));
  EXPECT_EQ(dst.planes[0][8], 60 + 100 * 127 / 255);
  EXPECT_EQ(dst.planes[3][0], 128 + (50 * 127 >> 8));
  EXPECT_EQ(dst.planes[3][8], 128 + 50 * 127 / 255);
}

}  // namespace
}  // namespace img

// Resampling in 16.16 fixed point and the scaled composite's two paths.
#include "viewer/resample.h"

#include <gtest/gtest.h>

#include "viewer/compose_test_support.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;

// Checks the sampling against hand-worked rows, first on single planes and then through
// composite_scaled. The plane tests cover whole and fractional scales, flips and a non-zero
// offset. The composite test draws one picture by the direct and the scratch route and expects
// equal colour rows, then repeats the direct route with a flip and a narrow clip.
TEST(resample_plane, magnifications_flips_and_the_edge_column) {
  const bytes src{10, 20, 30, 40};
  struct row_case {
    std::int32_t nx;
    bool flip;
    bytes expected;
  };
  const row_case cases[] = {
      {1000, false, {10, 20, 30, 40}},
      {1000, true, {40, 30, 20, 10}},
      {2000, false, {10, 10, 20, 20, 30, 30, 40, 40}},
      {2000, true, {40, 40, 30, 30, 20, 20, 10, 10}},
      // Quarter-pixel blends; the last column repeats the edge.
      {1500, false, {10, 15, 22, 30, 35, 40}},
      {1500, true, {40, 35, 27, 20, 15, 10}},
      {500, false, {10, 30}},
  };
  // The output width is the expected row's length; a stride of 0 does because only one row is
  // written.
  for (const auto& c : cases) {
    bytes out(c.expected.size(), 0);
    resample_plane(src.data(), 4, 1, out.data(), 0, std::int32_t(out.size()), 1, 0, 0,
                   {c.nx, 1000, 1000, 1000}, c.flip, false);
    EXPECT_EQ(out, c.expected) << c.nx << " flip " << c.flip;
  }
  // An offset continues the same sampling.
  bytes tail(3, 0);
  // Starting at column 3 gives u = 3 * 43691 = 131073, which is source column 2, so the tail
  // equals the last three values of the full 1500 row.
  resample_plane(src.data(), 4, 1, tail.data(), 0, 3, 1, 3, 0, {1500, 1000, 1000, 1000}, false,
                 false);
  EXPECT_EQ(tail, (bytes{30, 35, 40}));
}

TEST(resample_plane, rows_repeat_and_flip_without_interpolation) {
  const bytes src{1, 2, 3};  // one column, three rows
  bytes out(5, 0);
  resample_plane(src.data(), 1, 3, out.data(), 1, 1, 5, 0, 0, {1000, 1000, 1500, 1000}, false,
                 false);
  EXPECT_EQ(out, (bytes{1, 1, 2, 3, 3}));
  // The flip mirrors the row index after scaling: rows 0, 0, 1, 2, 2 become 2, 2, 1, 0, 0.
  resample_plane(src.data(), 1, 3, out.data(), 1, 1, 5, 0, 0, {1000, 1000, 1500, 1000}, false,
                 true);
  EXPECT_EQ(out, (bytes{3, 3, 2, 1, 1}));
}

TEST(composite_scaled, direct_and_scratch_paths_place_the_same_pixels) {
  const img::image pic = test::picture("BGR", 2, 2, {{10, 20, 30, 40}, {1}, {2}});
  // Opaque colour at 200 %: straight into the target, alpha set to 255.
  img::image direct = test::canvas(6, 4);
  composite_scaled(direct, pic, {3, 2}, img::alpha_type::ignore, img::blend_type::normal,
                   img::depth_blend_type::replace, 100, {2000, 1000, 2000, 1000}, false, false,
                   {0, 0, 6, 4});
  // The 2 x 2 picture becomes 4 x 4 and its scaled centre falls on column 3, so it covers columns
  // 1 to 4.
  EXPECT_EQ(test::row(direct, 0, 0), (bytes{0, 10, 10, 20, 20, 0}));
  EXPECT_EQ(test::row(direct, 0, 3), (bytes{0, 30, 30, 40, 40, 0}));
  EXPECT_EQ(test::row(direct, 3, 1), (bytes{0, 255, 255, 255, 255, 0}));
  // Add blend goes through a scratch picture and the compositing engine.
  img::image added = test::canvas(6, 4);
  composite_scaled(added, pic, {3, 2}, img::alpha_type::ignore, img::blend_type::add,
                   img::depth_blend_type::replace, 100, {2000, 1000, 2000, 1000}, false, false,
                   {0, 0, 6, 4});
  // Adding to a canvas of zeros leaves the picture's own values, which makes the two routes
  // comparable.
  EXPECT_EQ(test::row(added, 0, 0), test::row(direct, 0, 0));
  EXPECT_EQ(test::row(added, 0, 3), test::row(direct, 0, 3));
  // The clip limits both.
  img::image clipped = test::canvas(6, 4);
  composite_scaled(clipped, pic, {3, 2}, img::alpha_type::ignore, img::blend_type::normal,
                   img::depth_blend_type::replace, 100, {2000, 1000, 2000, 1000}, true, false,
                   {2, 0, 4, 1});
  // Flipped, the full row would be 20, 20, 10, 10 in columns 1 to 4; the clip keeps columns 2 and
  // 3, one of each value.
  EXPECT_EQ(test::row(clipped, 0, 0), (bytes{0, 0, 20, 10, 0, 0}));
  // The clip ends at row 1, so this row stays untouched although the picture covers it.
  EXPECT_EQ(test::row(clipped, 0, 1), (bytes{0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vkr

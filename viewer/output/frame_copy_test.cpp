// Tests of the frame checks and the row interleaves against a scalar model, at the lengths
// around a step of sixteen.
#include "viewer/output/frame_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/image.h"

namespace vkr::output {
namespace {

// Runs both interleaves over synthetic rows and compares the result byte by byte with the inputs,
// then tries the plane checks on frames that break one condition at a time. Neither test needs a
// window or a device.
TEST(frame_copy, interleaves_match_the_scalar_model) {
  // 15 never enters the vector loop, 16 leaves no tail, and 1921 is 120 steps plus one pixel.
  for (const std::size_t n : {0, 1, 15, 16, 17, 33, 1921}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> b(n), g(n), r(n), a(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Different factors and offsets make a swapped plane or shifted index visible: pixel 0 is 0,
      // 1, 2, 255 and pixel 1 is 3, 6, 9, 254.
      b[i] = static_cast<std::uint8_t>(i * 3);
      g[i] = static_cast<std::uint8_t>(i * 5 + 1);
      r[i] = static_cast<std::uint8_t>(i * 7 + 2);
      a[i] = static_cast<std::uint8_t>(255 - i);
    }
    // The four extra bytes also keep index 4 * n valid when n is 0.
    std::vector<std::uint8_t> with_x(4 * n + 4, 0xEE), with_a(4 * n + 4, 0xEE);
    row_planes_to_bgrx(b.data(), g.data(), r.data(), 9, with_x.data(), n);
    row_planes_with_alpha(b.data(), g.data(), r.data(), a.data(), with_a.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(with_x[4 * i], b[i]);
      EXPECT_EQ(with_x[4 * i + 1], g[i]);
      EXPECT_EQ(with_x[4 * i + 2], r[i]);
      EXPECT_EQ(with_x[4 * i + 3], 9);
      EXPECT_EQ(with_a[4 * i + 2], r[i]);
      EXPECT_EQ(with_a[4 * i + 3], a[i]);
    }
    EXPECT_EQ(with_x[4 * n], 0xEE);  // nothing written past the row
    EXPECT_EQ(with_a[4 * n], 0xEE);
  }
}

TEST(frame_copy, only_frames_with_readable_8_bit_planes_are_used) {
  EXPECT_TRUE(has_bgr_planes(img::image("BGR", 8, 3, 2)));
  EXPECT_FALSE(has_alpha_plane(img::image("BGR", 8, 3, 2)));
  EXPECT_TRUE(has_alpha_plane(img::image("BGRAZ", 8, 3, 2)));
  EXPECT_FALSE(has_bgr_planes(img::image("BG", 8, 3, 2)));
  EXPECT_FALSE(has_bgr_planes(img::image("BGR", 16, 3, 2)));
  img::image short_plane("BGR", 8, 3, 2);
  // A 3 x 2 plane needs six samples; this leaves five.
  short_plane.planes[1].pop_back();
  EXPECT_FALSE(has_bgr_planes(short_plane));
  img::image negative("BGR", 8, 3, 2);
  negative.width = -3;
  EXPECT_FALSE(has_bgr_planes(negative));
  // Zero samples are required here, so empty planes are enough.
  EXPECT_TRUE(has_bgr_planes(img::image("BGR", 8, 0, 0)));
}

}  // namespace
}  // namespace vkr::output

// Interleaving at lengths around the eight-pixel step, without writing past the row.
#include "color/pixel_interleave.h"

#include <gtest/gtest.h>

#include <vector>

// Packs rows of 0 to 17 pixels and checks each output byte, then the four bytes after the row.
TEST(interleave_bgra_row, packs_every_length_around_the_step) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 17u}) {
    std::vector<std::uint8_t> b(n), g(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
      b[i] = static_cast<std::uint8_t>(i);
      g[i] = static_cast<std::uint8_t>(100 + i);
      // At 17 pixels the ranges are 0..16, 100..116 and 200..216, so swapped planes cannot compare
      // equal.
      r[i] = static_cast<std::uint8_t>(200 + i);
    }
    // One spare pixel of 7s shows any overrun.
    std::vector<std::uint8_t> out(4 * n + 4, 7);
    img::interleave_bgra_row(b.data(), g.data(), r.data(), out.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[4 * i], b[i]);
      EXPECT_EQ(out[4 * i + 1], g[i]);
      EXPECT_EQ(out[4 * i + 2], r[i]);
      EXPECT_EQ(out[4 * i + 3], 255);
    }
    for (std::size_t i = 4 * n; i < out.size(); ++i) EXPECT_EQ(out[i], 7) << "n " << n;
  }
}

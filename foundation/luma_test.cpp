// Luminance rows against the integer formula, in place and into a separate row.
#include "foundation/luma.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Each row has one element beyond n, which shows whether a call writes past its length.
TEST(Luma, RowsMatchFormula) {
  std::mt19937 rng(4);
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
    std::vector<std::uint8_t> b(n + 1), g(n + 1), r(n + 1);
    for (size_t i = 0; i <= n; ++i) b[i] = rng(), g[i] = rng(), r[i] = rng();
    // A white first pixel pins the top of the range: the weights sum to 256, so it must stay 255.
    if (n) b[0] = g[0] = r[0] = 255;
    const auto b0 = b, g0 = g, r0 = r;
    std::vector<std::uint8_t> out(n + 1, 7);
    img::luma_row(b.data(), g.data(), r.data(), out.data(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], (19 * b[i] + 183 * g[i] + 54 * r[i]) >> 8);
    EXPECT_EQ(out[n], 7);
    img::luma_row(b.data(), g.data(), r.data(), b.data(), n);  // into the blue row
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(b[i], out[i]);
    // The in-place call replaced the blue row, so it is restored before the next call; otherwise
    // out would no longer be the expected result.
    b = b0;
    img::luma_to_grey_row(b.data(), g.data(), r.data(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(b[i], out[i]);
      ASSERT_EQ(g[i], out[i]);
      ASSERT_EQ(r[i], out[i]);
    }
    EXPECT_EQ(g[n], g0[n]);
    if (n) {
      EXPECT_EQ(out[0], 255);
    }
  }
}

}  // namespace

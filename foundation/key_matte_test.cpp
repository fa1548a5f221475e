// Colour-key matte rows against the integer formula over the setters' whole ranges.
#include "foundation/key_matte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using u8 = std::uint8_t;

// Scalar reference for one pixel. Within the tested ranges the largest product is 765 * 42 =
// 32130, and testing v < 1 makes results truncated to zero and negative ones both 0.
int model(int b, int g, int r, const lib::color& k, int gain, int threshold) {
  const int d = std::abs(b - k.b) + std::abs(g - k.g) + std::abs(r - k.r);
  const int v = (d - threshold) * gain / 2;  // truncating division
  return v < 1 ? 0 : std::min(v, 255);
}

// The widths lie on both sides of 8 and 16, so rows run through the eight-pixel loop, the
// single-pixel tail, or both; the offsets shift the row starts so that loads and stores cannot
// rely on alignment.
TEST(KeyMatte, MatchesFormulaAtEveryWidthAndOffset) {
  std::mt19937 rng(31);
  for (int width : {0, 1, 7, 8, 9, 15, 16, 17, 33})
    for (int off : {0, 1, 3})
      for (int trial = 0; trial < 60; ++trial) {
        lib::color key{255, static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng())};
        // The ends of the ranges, where the lanes come closest to overflowing.
        const int gain = trial % 3 == 0 ? 42 : static_cast<int>(rng() % 43);
        // Trial 0 pairs gain 42 with threshold 0 and trial 6 pairs it with 765, so the product can
        // approach 32130 or -32130, just inside a signed 16-bit lane.
        const int threshold = trial % 5 == 0   ? 0
                              : trial % 5 == 1 ? 765
                                               : static_cast<int>(rng() % 766);
        std::vector<u8> b(width + off), g(width + off), r(width + off);
        for (int i = 0; i < width + off; ++i) {
          b[i] = rng(), g[i] = rng(), r[i] = rng();
          if (trial % 4 == 0)
            b[i] = static_cast<u8>(255 - key.b), g[i] = 255 - key.g, r[i] = 255 - key.r;
        }
        // Eight spare bytes follow each row, so a full eight-byte store that runs past width lands
        // in checked memory. Random bytes in m let either side of the minimum win.
        std::vector<u8> a(width + off + 8, 0xEE), m(width + off + 8);
        for (auto& x : m) x = rng();
        const auto m0 = m;
        img::key_matte_row(b.data() + off, g.data() + off, r.data() + off, a.data() + off, width,
                           &key, gain, threshold);
        img::key_matte_row_min(b.data() + off, g.data() + off, r.data() + off, m.data() + off,
                               width, &key, gain, threshold);
        for (int i = 0; i < width; ++i) {
          const int e = model(b[off + i], g[off + i], r[off + i], key, gain, threshold);
          ASSERT_EQ(a[off + i], e)
              << "width " << width << " at " << i << " gain " << gain << " threshold " << threshold;
          ASSERT_EQ(m[off + i], std::min<int>(m0[off + i], e));
        }
        // Bytes before the offset must keep their fill as well.
        for (int i = 0; i < off; ++i) ASSERT_EQ(a[i], 0xEE);
        for (size_t i = off + width; i < a.size(); ++i) {
          ASSERT_EQ(a[i], 0xEE);
          ASSERT_EQ(m[i], m0[i]);
        }
      }
}

TEST(KeyMatte, Landmarks) {
  const lib::color key{255, 0, 255, 0};  // a, r, g, b
  for (int width : {1, 9}) {             // the one-pixel formula, and an eight-pixel step
    std::vector<u8> b(width, 10), g(width, 200), r(width, 20), a(width, 7);
    img::key_matte_row(b.data(), g.data(), r.data(), a.data(), width, &key, 6, 48);
    // |10 - 0| + |200 - 255| + |20 - 0| = 85, and (85 - 48) * 6 / 2 = 111.
    for (u8 x : a) EXPECT_EQ(x, 111);  // distance 85
    img::key_matte_row(b.data(), g.data(), r.data(), a.data(), width, &key, 0, 48);
    for (u8 x : a) EXPECT_EQ(x, 0);  // gain 0: transparent
    img::key_matte_row(b.data(), g.data(), r.data(), a.data(), width, &key, 6, 85);
    for (u8 x : a) EXPECT_EQ(x, 0);  // distance equal to the threshold
    std::vector<u8> kb(width, 0), kg(width, 255), kr(width, 0);
    img::key_matte_row(kb.data(), kg.data(), kr.data(), a.data(), width, &key, 42, 1);
    // Distance 0 is below threshold 1, so (0 - 1) * 42 / 2 = -21 clamps to 0 instead of wrapping
    // into a byte.
    for (u8 x : a) EXPECT_EQ(x, 0);  // the key colour itself
  }
}

}  // namespace

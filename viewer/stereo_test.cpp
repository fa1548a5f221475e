// The eye combinations on 4 x 4 pictures, with their parities.
#include "viewer/stereo.h"

#include <gtest/gtest.h>

#include "viewer/compose_test_support.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;

// Gives each test a fresh pair of pictures, a flat one for the eye shown and one with values that
// vary by pixel for the other. The combinations change a in place, so a pair serves one call only.
// from_b then tells for each pixel which eye it shows, and the parity tests compare that with the
// expected pattern; the byte-copy test works on plain arrays.
struct eyes {
  img::image a = test::picture("BGRA", 4, 4, {{10}, {20}, {30}, {255}});
  img::image b = test::picture("BGRA", 4, 4, {{}, {}, {}, {128}});
  eyes() {
    for (int k = 0; k < 16; ++k) {
      b.planes[0][std::size_t(k)] = std::uint8_t(k);
      b.planes[1][std::size_t(k)] = std::uint8_t(100 + k);
      b.planes[2][std::size_t(k)] = std::uint8_t(200 - k);
    }
  }
};

// Blue alone would not tell the eyes apart, since b's value at k = 10 equals a's flat 10. Alpha
// does, being 255 in a and 128 in b.
bool from_b(const eyes& e, int x, int y) {
  const std::size_t k = std::size_t(4 * y + x);
  return e.a.planes[0][k] == e.b.planes[0][k] && e.a.planes[1][k] == e.b.planes[1][k] &&
         e.a.planes[2][k] == e.b.planes[2][k] && e.a.planes[3][k] == 128;
}

TEST(stereo, anaglyphs) {
  eyes e;
  combine_anaglyph(e.a, e.b);
  // At k = 0 blue is 0 and green 100: 100 - 76 * 100 / 256 = 70.3, stored as 70. The difference
  // stays -100, so the result rises by one with k.
  for (int k = 0; k < 16; ++k) {
    // G + 76 (B - G) / 256 of the other eye, rounded down.
    EXPECT_EQ(e.a.planes[2][std::size_t(k)], 70 + k);
    EXPECT_EQ(e.a.planes[1][std::size_t(k)], 20);
    EXPECT_EQ(e.a.planes[0][std::size_t(k)], 10);
  }
  eyes g;
  combine_anaglyph_green_magenta(g.a, g.b);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(g.a.planes[0][std::size_t(k)], 15);  // 10 + 150 * 10 / 256
    EXPECT_EQ(g.a.planes[2][std::size_t(k)], 24);  // 30 - 150 * 10 / 256, rounded down
    // At k = 0 this is 113, far from a's old green of 20.
    EXPECT_EQ(g.a.planes[1][std::size_t(k)], (29100 + 148 * k) >> 8);  // the other's luma
  }
}

TEST(stereo, interlaced_and_checkerboard_follow_their_parity) {
  for (int p = 0; p < 2; ++p) {
    eyes e;
    combine_interlaced(e.a, e.b, p);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(from_b(e, x, y), (y + p) % 2 == 0) << x << y << p;
    eyes c;
    combine_checkerboard(c.a, c.b, p);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(from_b(c, x, y), (x + y + p) % 2 == 0) << x << y << p;
  }
}

TEST(stereo, byte_copies_over_groups_and_tails) {
  // Nineteen bytes make two groups of eight and a tail of three, so both loops run. The source
  // starts at 1, so a zero always means a byte not written.
  bytes src(19), even(19, 0), odd(19, 0);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i + 1);
  copy_even_bytes(src.data(), even.data(), src.size());
  copy_odd_bytes(src.data(), odd.data(), src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    EXPECT_EQ(even[i], i % 2 == 0 ? src[i] : 0) << i;
    EXPECT_EQ(odd[i], i % 2 == 1 ? src[i] : 0) << i;
  }
}

}  // namespace
}  // namespace vkr

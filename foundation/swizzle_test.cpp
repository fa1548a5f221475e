// Channel swizzles against per-pixel models, at counts that cross the four-pixel step.
#include "foundation/swizzle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using u8 = std::uint8_t;

// Zero must write nothing. The rest lie below, on and above multiples of four, so a tail runs
// alone (3), not at all (8) and after full steps (17).
const size_t counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33};

std::vector<u8> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<u8> v(n);
  for (auto& b : v) b = static_cast<u8>(rng());
  return v;
}

// Four planes of count bytes plus a guard tail, starting at an odd offset.
struct planes {
  // p points into the buffers of store, so a copy of this struct would still point at the
  // original's bytes. Use it in place.
  std::vector<u8> store[4];
  u8* p[4];
  planes(size_t n, size_t off) {
    for (int j = 0; j < 4; ++j) {
      // With n = 5 and off = 3 a store holds 16 bytes: 3 guards, 5 pixels and 8 guards. A stray
      // write is noticed only if it lands inside the store and differs from 0xEE.
      store[j].assign(n + off + 8, 0xEE);
      p[j] = store[j].data() + off;
    }
  }
  // Checks only the bytes outside the n pixels; the pixels are compared by the caller. A failed
  // ASSERT_EQ leaves this function but not the test that called it.
  void expect_guards(size_t n, size_t off) const {
    for (int j = 0; j < 4; ++j)
      for (size_t i = 0; i < store[j].size(); ++i)
        if (i < off || i >= off + n) {
          ASSERT_EQ(store[j][i], 0xEE) << "plane " << j << " at " << i;
        }
  }
};

TEST(Swizzle, SplitsMatchSourceBytes) {
  std::mt19937 rng(1);
  for (size_t n : counts)
    for (size_t off : {0, 1, 3}) {
      // Sized for the four-byte layouts. The three-byte and 5-5-5 splits read the first 3n and 2n
      // bytes of the same data.
      const auto src = random_bytes(rng, 4 * n + off);
      const u8* s = src.data() + off;
      planes a(n, off), b(n, off), c(n, off), d(n, off);
      img::split_rgb(s, a.p[0], a.p[1], a.p[2], n);
      img::split_rgbx(s, b.p[0], b.p[1], b.p[2], n);
      img::split_rgba(s, c.p[0], c.p[1], c.p[2], c.p[3], n);
      img::split_rgb555(s, d.p[0], d.p[1], d.p[2], n);
      for (size_t i = 0; i < n; ++i) {
        const unsigned w = s[2 * i] + 256u * s[2 * i + 1];
        for (int j = 0; j < 3; ++j) {
          ASSERT_EQ(a.p[j][i], s[3 * i + j]);
          ASSERT_EQ(b.p[j][i], s[4 * i + j]);
          ASSERT_EQ(c.p[j][i], s[4 * i + j]);
          // Field j starts at bit 5j. Widening puts its five bits on top and its upper three
          // below: 16 gives 128 + 4 = 132, and 31 gives 248 + 7 = 255.
          const unsigned f = (w >> (5 * j)) & 0x1F;
          ASSERT_EQ(d.p[j][i], (f << 3) + (f >> 2));
        }
        ASSERT_EQ(c.p[3][i], s[4 * i + 3]);
      }
      // Untouched planes and guard bytes keep their fill.
      for (auto* pl : {&a, &b, &d}) pl->store[3].assign(pl->store[3].size(), 0xEE);
      a.expect_guards(n, off);
      b.expect_guards(n, off);
      c.expect_guards(n, off);
      d.expect_guards(n, off);
    }
}

TEST(Swizzle, Split16MatchesSourceSamples) {
  std::mt19937 rng(2);
  for (size_t n = 0; n <= 40; ++n)
    for (bool drop : {false, true}) {
      // One extra sample, because the split starts at src[1] rather than at the start of the
      // allocation.
      std::vector<std::uint16_t> src(4 * n + 1);
      for (auto& v : src) v = static_cast<std::uint16_t>(rng());
      std::vector<std::uint16_t> p[4];
      for (auto& pl : p) pl.assign(n + 4, 0xEEEE);
      img::split_rgba16(src.data() + 1, p[0].data(), p[1].data(), p[2].data(),
                        drop ? nullptr : p[3].data(), n);
      for (int j = 0; j < 4; ++j)
        for (size_t i = 0; i < n + 4; ++i) {
          // i < n is tested first, so src is never read past its last sample, 4n. A dropped fourth
          // plane was not handed over and must hold the fill throughout.
          const std::uint16_t want = i < n && !(drop && j == 3) ? src[1 + 4 * i + j] : 0xEEEE;
          ASSERT_EQ(p[j][i], want) << "n=" << n << " plane " << j << " at " << i;
        }
    }
}

TEST(Swizzle, Rgb555Fields) {
  // The words are 0x7FFF, 0x8000 and 0x0001: all fields full, only the ignored top bit, and the
  // lowest field at 1, which widens to 8.
  const u8 src[] = {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00};
  u8 p0[3], p1[3], p2[3];
  img::split_rgb555(src, p0, p1, p2, 3);
  EXPECT_EQ(p0[0], 255);
  EXPECT_EQ(p1[0], 255);
  EXPECT_EQ(p2[0], 255);
  EXPECT_EQ(p0[1], 0);
  EXPECT_EQ(p1[1], 0);
  EXPECT_EQ(p2[1], 0);
  EXPECT_EQ(p0[2], 8);
  EXPECT_EQ(p1[2], 0);
}

// Rounds down where plain division would round towards zero: -1 gives -1, -64 gives -1 and -65
// gives -2, as an arithmetic shift by six does.
int floor64(int x) { return x >= 0 ? x / 64 : -((-x + 63) / 64); }
int clamp(int x) { return std::clamp(x, 0, 255); }

// The exact formula, in plain int arithmetic.
void model_yuv(const u8* s, size_t i, int out[3]) {
  // Each pixel has its own Y, and both pixels of a pair share U and V: pixel 3 takes Y from byte
  // 7, U from byte 4 and V from byte 6. The results are in the order blue, green, red.
  const int y = 75 * (s[2 * i + 1] - 16), u = s[4 * (i / 2)] - 128, v = s[4 * (i / 2) + 2] - 128;
  out[0] = clamp(floor64(y + 129 * u));
  out[1] = clamp(floor64(y - 25 * u - 52 * v));
  out[2] = clamp(floor64(y + 102 * v));
}

// Odd trials raise every source byte to 224..255. The blue sum then lies between 75 * 208 + 129 *
// 96 = 27984 and 75 * 239 + 129 * 127 = 34308, so it can pass 32767.
TEST(Swizzle, Yuv422MatchesFormulaIncludingOverflowingBlueSums) {
  std::mt19937 rng(2);
  for (size_t n : counts)
    for (size_t off : {0, 1, 3})
      for (int trial = 0; trial < 20; ++trial) {
        // The two extra bytes complete the last pair of an odd count: n = 5 needs three pairs, 12
        // bytes.
        auto src = random_bytes(rng, 2 * n + 2 + off);
        // Bright pixels with strong blue: sums beyond a signed 16-bit lane.
        if (trial % 2)
          for (size_t k = off; k < src.size(); ++k) src[k] = static_cast<u8>(src[k] | 0xE0);
        const u8* s = src.data() + off;
        planes p(n, off);
        img::yuv422_to_planes(s, p.p[0], p.p[1], p.p[2], n);
        for (size_t i = 0; i < n; ++i) {
          int e[3];
          model_yuv(s, i, e);
          for (int j = 0; j < 3; ++j) ASSERT_EQ(p.p[j][i], e[j]) << "n=" << n << " i=" << i;
        }
        p.expect_guards(n, off);
      }
}

TEST(Swizzle, Yuv422Landmarks) {
  // In the overflow case the blue sum is 34308; wrapped to signed 16 bits it would be negative and
  // clamp to 0 instead of 255. Green is (17925 - 3175) / 64 = 230.4, rounded down.
  struct {
    u8 y, u, v;
    int b, g, r;
  } cases[] = {
      {16, 128, 128, 0, 0, 0},         // black
      {235, 128, 128, 255, 255, 255},  // white clamps from 256.6
      {255, 255, 128, 255, 230, 255},  // the blue sum overflows 16 bits
      {0, 128, 128, 0, 0, 0},          // below black clamps to 0
  };
  for (const auto& c : cases)
    for (size_t n : {1, 4, 5}) {  // tail only, one step, step and tail
      std::vector<u8> src;
      // Four equal pairs make eight pixels, enough for the largest n, and every pixel has the same
      // expected colour.
      for (int p = 0; p < 4; ++p) src.insert(src.end(), {c.u, c.y, c.v, c.y});
      u8 b[8], g[8], r[8];
      img::yuv422_to_planes(src.data(), b, g, r, n);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(b[i], c.b) << int(c.y) << " n=" << n;
        EXPECT_EQ(g[i], c.g) << int(c.y) << " n=" << n;
        EXPECT_EQ(r[i], c.r) << int(c.y) << " n=" << n;
      }
    }
}

}  // namespace

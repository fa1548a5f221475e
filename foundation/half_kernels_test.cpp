// Half-float and float kernels against scalar models of their conversions and formulas.
#include "foundation/half_kernels.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

// Lengths sit at and on either side of the four- and eight-element steps, so a row can be empty,
// all tail, all vector steps or a mix. With a 16-byte aligned buffer, a 32-bit destination moved
// by 1 element needs three single values before the streaming stores begin, and one moved by 3
// needs one.
const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 33};
const size_t offsets[] = {0, 1, 3};

// Comparing bits tells -0 from +0 and one NaN payload from another, which == on floats cannot do.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// The value of a half from its fields, in double.
double half_value(uint16_t h) {
  // A normal half is (1024 + m) * 2^(e - 25): 0x3C00 has e = 15 and m = 0, giving 1024 / 1024 = 1.
  // Subnormals count units of 2^-24. Multiplying by the sign keeps -0, which the round-trip test
  // checks with signbit.
  const int e = (h >> 10) & 31, m = h & 1023;
  const double sign = (h & 0x8000) ? -1 : 1;
  if (e == 31) return m ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
  if (e == 0) return sign * std::ldexp(m, -24);
  return sign * std::ldexp(1024 + m, e - 25);
}

// Truncating conversion, by magnitude rather than by tables.
uint16_t model_float_to_half(float f) {
  const uint32_t b = bits_of(f);
  const uint16_t sign = (b >> 16) & 0x8000;
  // The payload loses its low 13 bits, so a NaN with only those set comes out as the infinity
  // pattern, just as the tables give it.
  if (std::isnan(f)) return sign | 0x7C00 | ((b & 0x7FFFFF) >> 13);
  const double a = std::fabs(static_cast<double>(f));
  // 65536 is 2^16, the first power of two beyond the half's exponents. Values from 65504 up to it
  // must still truncate to the largest half.
  if (a >= 65536) return sign | 0x7C00;
  if (a < std::ldexp(1.0, -14)) return sign | static_cast<uint16_t>(std::floor(a * 16777216.0));
  int e;
  std::frexp(a, &e);  // a = fraction * 2^e, fraction in [0.5, 1)
  --e;
  // Eleven significant bits are kept and the implicit leading one removed. For 65520, e is 15, the
  // scaled value 2047.5 floors to 2047, the mantissa is 1023, and (30 << 10) + 1023 is 0x7BFF.
  const int mant = static_cast<int>(std::floor(std::ldexp(a, 10 - e))) - 1024;
  return sign | static_cast<uint16_t>(((e + 15) << 10) + mant);
}

TEST(HalfKernels, FloatToHalfTruncates) {
  // Several inputs separate truncation from rounding: 65520 would round to infinity, and 3e-8,
  // just over half the smallest subnormal, would round up to 0x0001.
  struct {
    float f;
    uint16_t h;
  } cases[] = {
      {65520.0f, 0x7BFF},
      {3e-8f, 0x0000},
      {-2.0f, 0xC000},
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
      {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
      {1.001220703125f, 0x3C01},
      {1.0f, 0x3C00},
      {0.5f, 0x3800},
      {65536.0f, 0x7C00},
      {-0.0f, 0x8000},
      {-3e-8f, 0x8000},
      {5.9604645e-8f, 0x0001},
      {6.1035156e-5f, 0x0400},
  };
  for (const auto& c : cases) EXPECT_EQ(img::float_to_half(c.f), c.h) << c.f;
}

TEST(HalfKernels, FloatToHalfMatchesModel) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) {
    // Even turns keep all 32 random bits, so NaN and infinity can occur. Odd turns take a biased
    // exponent from 100 to 159, that is 2^-27 to 2^32, which spans the zero, subnormal, normal and
    // infinity cases.
    uint32_t b = rng();
    // Favour exponents near the half range, where the branches are.
    if (i & 1) b = (b & 0x807FFFFF) | ((100 + rng() % 60) << 23);
    const float f = std::bit_cast<float>(b);
    ASSERT_EQ(img::float_to_half(f), model_float_to_half(f)) << std::hex << b;
  }
}

TEST(HalfKernels, EveryHalfRoundTripsAndMatchesItsValue) {
  // The counter is wider than a half because a 16-bit one would wrap to 0 after 65535 and the loop
  // would not end.
  for (uint32_t h = 0; h < 65536; ++h) {
    const auto hh = static_cast<uint16_t>(h);
    const float f = img::half_to_float(hh);
    ASSERT_EQ(bits_of(f), img::half_to_float_table[h]) << h;
    // Widening a half is exact, so truncating it back has nothing to lose and must return the same
    // pattern.
    ASSERT_EQ(img::float_to_half(f), h) << h;  // NaN payloads included
    const double v = half_value(hh);
    if (std::isnan(v)) {
      ASSERT_TRUE(std::isnan(f));
      ASSERT_EQ(bits_of(f) & 0x7FFFFF, (h & 0x3FFu) << 13);
    } else {
      ASSERT_EQ(static_cast<double>(f), v) << h;
      ASSERT_EQ(std::signbit(f), std::signbit(v)) << h;
    }
    // The negated comparison sends NaN to 0 along with zero and the negatives. 0.5 gives 127.995,
    // which truncates to the 127 expected below.
    const uint8_t byte = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<uint8_t>(v * 255.99);
    ASSERT_EQ(img::half_to_byte_table[h], byte) << h;
  }
  // Four values fill exactly one combined 32-bit store, so this also checks the order in which the
  // bytes are packed.
  const uint16_t halves[] = {0xB800 /* -0.5 */, 0x7E00 /* NaN */, 0x3C00, 0x3800};
  uint8_t out[4];
  img::row_half_to_byte(halves, out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 127);
}

std::vector<uint16_t> random_halves(std::mt19937& rng, size_t n) {
  std::vector<uint16_t> v(n);
  // Any bit pattern can occur, including NaN and infinity, so results computed from these are
  // compared as integers or bits.
  for (auto& h : v) h = static_cast<uint16_t>(rng());
  return v;
}

std::vector<float> random_floats(std::mt19937& rng, size_t n) {
  // The range crosses both clamp bounds, 0 and 1, and holds no NaN, so float results can be
  // compared with ==.
  std::uniform_real_distribution<float> d(-2.0f, 3.0f);
  std::vector<float> v(n);
  for (auto& f : v) f = d(rng);
  return v;
}

TEST(HalfKernels, ConversionAndLookupRowsMatchPerValueResults) {
  std::mt19937 rng(9);
  std::vector<uint32_t> t32(65536);
  std::vector<uint8_t> t8(65536);
  std::vector<float> tf(65536);
  for (size_t i = 0; i < 65536; ++i) {
    t32[i] = static_cast<uint32_t>(rng());
    t8[i] = static_cast<uint8_t>(rng());
    // Exact, finite and distinct entries make a wrong index visible and keep == usable, where
    // random bits could form a NaN.
    tf[i] = static_cast<float>(i) * 0.5f;
  }
  for (size_t n : lengths)
    for (size_t so : offsets)
      for (size_t doff : offsets) {
        // Four spare elements behind each output hold a marker value. They are as wide as one
        // 32-bit byte store or one four-float store, so a step running past n shows up.
        const size_t pad = 4;
        const auto h = random_halves(rng, n + so);
        const auto f = random_floats(rng, n + so);
        std::vector<uint8_t> bytes(n + so);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());

        std::vector<uint8_t> o8(n + doff + pad, 0xEE);
        std::vector<uint16_t> o16(n + doff + pad, 0xEEEE);
        std::vector<uint32_t> o32(n + doff + pad, 0xEEEEEEEE);
        std::vector<float> of(n + doff + pad, -7.0f);
        auto guards = [&] {
          for (size_t i = n + doff; i < n + doff + pad; ++i) {
            ASSERT_EQ(o8[i], 0xEE);
            ASSERT_EQ(o16[i], 0xEEEE);
            ASSERT_EQ(o32[i], 0xEEEEEEEE);
            ASSERT_EQ(of[i], -7.0f);
          }
        };

        img::row_half_to_byte(h.data() + so, o8.data() + doff, n);
        img::row_half_to_float(h.data() + so, of.data() + doff, n);
        img::row_float_to_half(f.data() + so, o16.data() + doff, n);
        img::row_half_lookup32(h.data() + so, t32.data(), o32.data() + doff, n);
        guards();
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(o8[doff + i], img::half_to_byte_table[h[so + i]]);
          ASSERT_EQ(bits_of(of[doff + i]), img::half_to_float_table[h[so + i]]);
          ASSERT_EQ(o16[doff + i], model_float_to_half(f[so + i]));
          ASSERT_EQ(o32[doff + i], t32[h[so + i]]);
        }
        // The output buffers are reused from here on, so each group of results has to be checked
        // before the next call overwrites it.
        img::row_half_lookup8(h.data() + so, t8.data(), o8.data() + doff, n);
        img::row_byte_lookup32(bytes.data() + so, t32.data(), o32.data() + doff, n);
        img::row_half_lookup32(h.data() + so, tf.data(), of.data() + doff, n);
        guards();
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(o8[doff + i], t8[h[so + i]]);
          ASSERT_EQ(o32[doff + i], t32[bytes[so + i]]);
          ASSERT_EQ(of[doff + i], tf[h[so + i]]);
        }
        img::row_byte_lookup32(bytes.data() + so, tf.data(), of.data() + doff, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(of[doff + i], tf[bytes[so + i]]);
        img::row_copy_float(f.data() + so, of.data() + doff, n);
        guards();
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(of[doff + i], f[so + i]);
        img::row_scale_offset_float(f.data() + so, 0.25f, 1.5f, of.data() + doff, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(of[doff + i], 1.5f * f[so + i] + 0.25f);
        img::row_clamp_unit_float(f.data() + so, of.data() + doff, n);
        guards();
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(of[doff + i], std::fmin(1.0f, std::fmax(0.0f, f[so + i])));
      }
  // In place.
  for (size_t n : lengths) {
    // Rows start at element 1, which leaves element 0 as a guard in front.
    auto f = random_floats(rng, n + 1);
    const auto f0 = f;
    // 2x - 1 stretches the inputs to about -5 to 5, so the clamp that follows has work at both
    // ends.
    img::row_scale_offset_float(f.data() + 1, -1.0f, 2.0f, f.data() + 1, n);
    img::row_clamp_unit_float(f.data() + 1, f.data() + 1, n);
    img::row_copy_float(f.data() + 1, f.data() + 1, n);
    for (size_t i = 1; i <= n; ++i)
      ASSERT_EQ(f[i], std::fmin(1.0f, std::fmax(0.0f, 2.0f * f0[i] + -1.0f)));
    ASSERT_EQ(f[0], f0[0]);
  }
  // NaN in the four-value step and in the tail.
  const float c[] = {-0.5f, 0.25f, NAN, -INFINITY, INFINITY, NAN, 3.0f};
  const float e[] = {0.0f, 0.25f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  float o[7];
  img::row_clamp_unit_float(c, o, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o[i], e[i]) << i;
}

TEST(HalfKernels, LumaHalfWritesOneGreyIntoAllRows) {
  std::mt19937 rng(13);
  for (size_t n : lengths)
    for (size_t off : offsets) {
      auto b = random_halves(rng, n + off), g = random_halves(rng, n + off),
           r = random_halves(rng, n + off);
      const auto b0 = b, g0 = g, r0 = r;
      img::row_luma_half(b.data() + off, g.data() + off, r.data() + off, n);
      for (size_t i = 0; i < off; ++i) ASSERT_EQ(b[i], b0[i]);
      for (size_t i = off; i < n + off; ++i) {
        // The volatile floats force every product and the first sum to single precision, ruling
        // out extra precision or a fused multiply-add. The additions follow the kernel's order,
        // since another order can round differently.
        volatile float gg = img::half_to_float(g0[i]) * 0.7152f;
        volatile float rr = img::half_to_float(r0[i]) * 0.2126f;
        volatile float bb = img::half_to_float(b0[i]) * 0.0722f;
        volatile float sum = gg + rr;
        const uint16_t y = model_float_to_half(sum + bb);
        ASSERT_EQ(b[i], y);
        ASSERT_EQ(g[i], y);
        ASSERT_EQ(r[i], y);
      }
    }
  uint16_t one[3] = {0x3C00, 0x3C00, 0x3C00};
  img::row_luma_half(one, one + 1, one + 2, 1);
  // The weights add up to 1, but rounding may land just below it and truncation then gives 0x3BFF,
  // about 0.0005 lower, hence the tolerance.
  EXPECT_NEAR(img::half_to_float(one[0]), 1.0f, 1e-3f);
}

TEST(HalfKernels, MatrixKernelsUseOldValuesInOrder) {
  std::mt19937 rng(17);
  // All nine coefficients differ, so a transposed matrix or swapped terms change the result.
  const float m[9] = {0.9f, 0.2f, -0.1f, 0.05f, 1.1f, -0.15f, 0.3f, -0.2f, 0.95f};
  for (size_t n : lengths)
    for (size_t off : offsets) {
      auto a = random_floats(rng, n + off), b = random_floats(rng, n + off),
           c = random_floats(rng, n + off);
      // The kernel overwrites x, y and z, while a, b and c keep the old values. Writing one plane
      // before computing the next would make the later rows differ.
      auto x = a, y = b, z = c;
      img::planes_matrix3x3(x.data() + off, y.data() + off, z.data() + off, n, m);
      for (size_t i = off; i < n + off; ++i) {
        const float* row = m;
        for (const float* out : {&x[i], &y[i], &z[i]}) {
          volatile float p0 = a[i] * row[0], p1 = b[i] * row[1], p2 = c[i] * row[2];
          volatile float s = p0 + p1;
          ASSERT_EQ(*out, s + p2);
          row += 3;
        }
      }
      // Above two elements the three positions are distinct. Each output mixes all three planes,
      // so one NaN input makes all three outputs at that index NaN.
      if (n > 2) a[off] = b[off + 1] = c[off + n - 1] = NAN;  // NaN stays NaN through the clip
      x = a, y = b, z = c;
      img::planes_clip_matrix3x3(x.data() + off, y.data() + off, z.data() + off, n, 0.5f, 1.0f,
                                 2.0f, m);
      for (size_t i = off; i < n + off; ++i) {
        // std::min returns its first argument when the comparison is false, so a NaN sample
        // survives only because it comes before the limit.
        const float ca = std::min(a[i], 0.5f), cb = std::min(b[i], 1.0f), cc = std::min(c[i], 2.0f);
        const float* row = m;
        for (const float* out : {&x[i], &y[i], &z[i]}) {
          volatile float p0 = ca * row[0], p1 = cb * row[1], p2 = cc * row[2];
          volatile float s = p0 + p1;
          const float expect = s + p2;
          if (std::isnan(expect))
            ASSERT_TRUE(std::isnan(*out));
          else
            ASSERT_EQ(*out, expect);
          row += 3;
        }
      }
    }
  // With the identity matrix only the clip shows: 0.7 becomes 0.5 and 0.6 under the first two
  // limits and passes the third, 0.8. Two elements run entirely in the scalar tail.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float x[2] = {0.7f, 0.2f}, y[2] = {0.7f, 0.2f}, z[2] = {0.7f, 0.2f};
  img::planes_clip_matrix3x3(x, y, z, 2, 0.5f, 0.6f, 0.8f, identity);
  EXPECT_EQ(x[0], 0.5f);
  EXPECT_EQ(y[0], 0.6f);
  EXPECT_EQ(z[0], 0.7f);
  EXPECT_EQ(x[1], 0.2f);
  EXPECT_EQ(y[1], 0.2f);
  EXPECT_EQ(z[1], 0.2f);
}

// The rounding conversions against the `half` type sample by sample: every 1021st bit pattern,
// and every pattern near the subnormal, overflow and NaN boundaries, at offsets that put each
// sample in the vector steps and in the tail.
TEST(HalfKernels, RoundingConversionsMatchTheHalfType) {
  std::vector<std::uint32_t> patterns;
  // The 64-bit counter can reach 2^32 and stop, where a 32-bit one would wrap. The stride leaves
  // about 4.2 million samples.
  for (std::uint64_t u = 0; u < (std::uint64_t(1) << 32); u += 1021)
    patterns.push_back(static_cast<std::uint32_t>(u));
  // In order: 2^-25, the tie between zero and the smallest subnormal; 2^-14, the first normal
  // half; 65504, the largest half; 65520, where rounding reaches infinity; and infinity itself.
  // Each window runs from 0x1000 below to 0xFFF above, in both signs.
  for (std::uint32_t edge : {0x33000000u, 0x38800000u, 0x477FE000u, 0x477FF000u, 0x7F800000u})
    for (std::uint32_t d = 0; d < 0x2000; ++d) {
      patterns.push_back(edge + d - 0x1000);
      patterns.push_back((edge + d - 0x1000) | 0x80000000u);
    }
  for (std::uint32_t m = 0; m < 0x40; ++m) patterns.push_back(0x7F800000u | m);  // NaN, no top bits
  for (std::size_t offset : {0, 3}) {
    const std::size_t n = patterns.size() - offset;
    std::vector<float> in(n);
    // Copying bytes hands the patterns over unchanged, NaN payloads included.
    std::memcpy(in.data(), patterns.data() + offset, n * 4);
    std::vector<std::uint16_t> nearest(n), exr(n);
    img::row_float_to_half_nearest(in.data(), nearest.data(), n);
    img::row_float_to_half_exr(in.data(), exr.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t want = half(in[i]).bits();
      ASSERT_EQ(nearest[i], want) << std::hex << patterns[i + offset];
      // The library's own conversion sends finite values above the largest half to infinity.
      const std::uint32_t magnitude = patterns[i + offset] & 0x7FFFFFFF;
      // For example 65505, bits 0x477FE100, rounds to 0x7BFF in the `half` type but is expected as
      // 0x7C00 here. Infinity and NaN lie outside the range and keep the common result.
      const std::uint16_t want_exr =
          magnitude > 0x477FE000 && magnitude < 0x7F800000 ? (want & 0x8000) | 0x7C00 : want;
      ASSERT_EQ(exr[i], want_exr) << std::hex << patterns[i + offset];
    }
  }
}

}  // namespace

// Half-float and float row kernels with their constant-initialised tables.
#include "foundation/half_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace img {
namespace {

constexpr std::array<std::uint32_t, 65536> make_half_to_float() {
  std::array<std::uint32_t, 65536> t{};
  for (unsigned h = 0; h < 65536; ++h)
    t[h] = std::bit_cast<std::uint32_t>(half_to_float(static_cast<std::uint16_t>(h)));
  return t;
}

constexpr std::array<std::uint8_t, 65536> make_half_to_byte() {
  std::array<std::uint8_t, 65536> t{};
  for (unsigned h = 0; h < 65536; ++h) {
    const double x = half_to_float(static_cast<std::uint16_t>(h));
    if (!(x > 0))  // negative values, both zeros and NaN
      t[h] = 0;
    else if (x >= 1)
      t[h] = 255;
    else
      t[h] = static_cast<std::uint8_t>(x * 255.99);
  }
  return t;
}

struct exponent_tables {
  std::array<std::uint16_t, 512> base{};
  std::array<std::uint8_t, 512> shift{};
};

// The published table method: per exponent a base and a shift of the 23 mantissa bits.
constexpr exponent_tables init_half_tables() {
  exponent_tables t;
  for (int i = 0; i < 256; ++i) {
    const int e = i - 127;
    std::uint16_t base;
    std::uint8_t shift;
    if (e < -24) {  // too small even for a subnormal: zero
      base = 0x0000;
      shift = 24;
    } else if (e < -14) {  // subnormal half
      base = static_cast<std::uint16_t>(0x0400 >> (-e - 14));
      shift = static_cast<std::uint8_t>(-e - 1);
    } else if (e <= 15) {  // normal half
      base = static_cast<std::uint16_t>((e + 15) << 10);
      shift = 13;
    } else if (e < 128) {  // overflow: infinity
      base = 0x7C00;
      shift = 24;
    } else {  // infinity and NaN, keeping the top ten payload bits
      base = 0x7C00;
      shift = 13;
    }
    t.base[i] = base;
    t.base[i | 0x100] = static_cast<std::uint16_t>(base | 0x8000);
    t.shift[i] = t.shift[i | 0x100] = shift;
  }
  return t;
}

constexpr exponent_tables exponents = init_half_tables();

}  // namespace

// Constant-initialised: ready before any dynamic initialiser or thread can read them.
constinit const std::array<std::uint32_t, 65536> half_to_float_table = make_half_to_float();
constinit const std::array<std::uint8_t, 65536> half_to_byte_table = make_half_to_byte();
constinit const std::array<std::uint16_t, 512> half_base_table = exponents.base;
constinit const std::array<std::uint8_t, 512> half_shift_table = exponents.shift;

namespace {

inline float table_float(std::uint16_t h) { return std::bit_cast<float>(half_to_float_table[h]); }

template <class T>
inline void lookup(const std::uint16_t* source, const T* table, T* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = table[source[i]];
}

// Byte results four at a time, one 32-bit store each.
inline void lookup(const std::uint16_t* source, const std::uint8_t* table, std::uint8_t* out,
                   std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t w =
        std::uint32_t{table[source[i]]} | std::uint32_t{table[source[i + 1]]} << 8 |
        std::uint32_t{table[source[i + 2]]} << 16 | std::uint32_t{table[source[i + 3]]} << 24;
    std::memcpy(out + i, &w, 4);
  }
  for (; i < n; ++i) out[i] = table[source[i]];
}

// Single values until the destination is 16-byte aligned, then four per streaming store.
template <class T, class Four, class One>
inline void stream32(T* out, std::size_t n, Four four, One one) {
  static_assert(sizeof(T) == 4);
  std::size_t i = 0;
  if (reinterpret_cast<std::uintptr_t>(out) & 3) {
    for (; i < n; ++i) out[i] = one(i);  // not even word-aligned: no aligned stores possible
    return;
  }
  for (; i < n && (reinterpret_cast<std::uintptr_t>(out + i) & 15); ++i) out[i] = one(i);
  for (; i + 4 <= n; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), four(i));
  for (; i < n; ++i) out[i] = one(i);
  _mm_sfence();
}

template <class T>
inline void byte_lookup(const std::uint8_t* source, const T* table, T* out, std::size_t n) {
  auto word = [&](std::size_t i) {
    std::int32_t w;
    std::memcpy(&w, table + source[i], 4);
    return w;
  };
  stream32(
      out, n,
      [&](std::size_t i) { return _mm_set_epi32(word(i + 3), word(i + 2), word(i + 1), word(i)); },
      [&](std::size_t i) { return table[source[i]]; });
}

}  // namespace

void row_half_to_byte(const std::uint16_t* source, std::uint8_t* out, std::size_t n) {
  lookup(source, half_to_byte_table.data(), out, n);
}

void row_half_to_float(const std::uint16_t* source, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = table_float(source[i]);
}

void row_float_to_half(const float* source, std::uint16_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = float_to_half(source[i]);
}

namespace {

// Bits of the magnitude from which the result is infinity (or NaN): the `half` type rounds
// 65520 and up there; the EXR library takes every finite value above 65504 there.
constexpr std::uint32_t nearest_overflow = 0x477FF000;
constexpr std::uint32_t exr_overflow = 0x477FE001;

// One sample as the `half` type converts it, with the given overflow bound.
inline std::uint16_t half_nearest(float f, std::uint32_t overflow) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t ui = bits & 0x7FFFFFFF;
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  if (ui > 0x7F800000) {
    const std::uint32_t m = (ui & 0x7FFFFF) >> 13;
    return static_cast<std::uint16_t>(sign | 0x7C00 | m | (m == 0));
  }
  if (ui >= overflow) return static_cast<std::uint16_t>(sign | 0x7C00);
  if (ui >= 0x38800000) {
    const std::uint32_t t = ui - 0x38000000;
    return static_cast<std::uint16_t>(sign | ((t + 0xFFF + ((t >> 13) & 1)) >> 13));
  }
  if (ui < 0x33000001) return sign;
  // Subnormal half: the value in units of 2^-24, rounded to nearest even.
  const int units = static_cast<int>(std::nearbyint(std::bit_cast<float>(ui) * 16777216.0f));
  return static_cast<std::uint16_t>(sign | units);
}

// Four lanes at a time: every case is computed and the lane's own is selected. Magnitudes
// compare as signed words, which they fit.
inline __m128i half_nearest4(__m128 f, __m128i overflow) {
  const __m128i bits = _mm_castps_si128(f);
  const __m128i ui = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
  const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
  const __m128i t = _mm_sub_epi32(ui, _mm_set1_epi32(0x38000000));
  const __m128i normal =
      _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(t, _mm_set1_epi32(0xFFF)),
                                   _mm_and_si128(_mm_srli_epi32(t, 13), _mm_set1_epi32(1))),
                     13);
  // Exact products (powers of two), converted with rounding to nearest even.
  const __m128i subnormal =
      _mm_cvtps_epi32(_mm_mul_ps(_mm_castsi128_ps(ui), _mm_set1_ps(16777216.0f)));
  const __m128i m = _mm_srli_epi32(_mm_and_si128(ui, _mm_set1_epi32(0x7FFFFF)), 13);
  const __m128i nan =
      _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x7C00), m),
                   _mm_and_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), _mm_set1_epi32(1)));
  auto select = [](__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  };
  const __m128i is_nan = _mm_cmpgt_epi32(ui, _mm_set1_epi32(0x7F800000));
  const __m128i is_big = _mm_cmpgt_epi32(ui, _mm_sub_epi32(overflow, _mm_set1_epi32(1)));
  const __m128i is_normal = _mm_cmpgt_epi32(ui, _mm_set1_epi32(0x387FFFFF));
  const __m128i is_zero = _mm_cmplt_epi32(ui, _mm_set1_epi32(0x33000001));
  __m128i r = select(is_zero, _mm_setzero_si128(), subnormal);
  r = select(is_normal, normal, r);
  r = select(is_big, _mm_set1_epi32(0x7C00), r);
  r = select(is_nan, nan, r);
  return _mm_or_si128(r, sign);
}

// Results of 16 bits packed from two registers of four: sign-extended first, so that the
// signed saturating pack keeps every bit.
inline __m128i pack16(__m128i a, __m128i b) {
  a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(a, b);
}

void float_to_half_nearest(const float* source, std::uint16_t* out, std::size_t n,
                           std::uint32_t overflow) {
  const __m128i bound = _mm_set1_epi32(static_cast<int>(overflow));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i lo = half_nearest4(_mm_loadu_ps(source + i), bound);
    const __m128i hi = half_nearest4(_mm_loadu_ps(source + i + 4), bound);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pack16(lo, hi));
  }
  for (; i < n; ++i) out[i] = half_nearest(source[i], overflow);
}

}  // namespace

void row_float_to_half_nearest(const float* source, std::uint16_t* out, std::size_t n) {
  float_to_half_nearest(source, out, n, nearest_overflow);
}

void row_float_to_half_exr(const float* source, std::uint16_t* out, std::size_t n) {
  float_to_half_nearest(source, out, n, exr_overflow);
}

void row_byte_lookup32(const std::uint8_t* source, const std::uint32_t* table, std::uint32_t* out,
                       std::size_t n) {
  byte_lookup(source, table, out, n);
}
void row_byte_lookup32(const std::uint8_t* source, const std::int32_t* table, std::int32_t* out,
                       std::size_t n) {
  byte_lookup(source, table, out, n);
}
void row_byte_lookup32(const std::uint8_t* source, const float* table, float* out, std::size_t n) {
  byte_lookup(source, table, out, n);
}

void row_half_lookup32(const std::uint16_t* source, const std::uint32_t* table, std::uint32_t* out,
                       std::size_t n) {
  lookup(source, table, out, n);
}
void row_half_lookup32(const std::uint16_t* source, const std::int32_t* table, std::int32_t* out,
                       std::size_t n) {
  lookup(source, table, out, n);
}
void row_half_lookup32(const std::uint16_t* source, const float* table, float* out, std::size_t n) {
  lookup(source, table, out, n);
}

void row_half_lookup8(const std::uint16_t* source, const std::uint8_t* table, std::uint8_t* out,
                      std::size_t n) {
  lookup(source, table, out, n);
}

void row_copy_float(const float* source, float* destination, std::size_t n) {
  stream32(
      destination, n, [&](std::size_t i) { return _mm_castps_si128(_mm_loadu_ps(source + i)); },
      [&](std::size_t i) { return source[i]; });
}

void row_luma_half(std::uint16_t* b, std::uint16_t* g, std::uint16_t* r, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float gg = table_float(g[i]) * 0.7152f;
    const float rr = table_float(r[i]) * 0.2126f;
    const float bb = table_float(b[i]) * 0.0722f;
    const std::uint16_t y = float_to_half((gg + rr) + bb);
    b[i] = g[i] = r[i] = y;
  }
}

namespace {

// The matrix rows in single precision, (x0 m0 + x1 m1) + x2 m2, four pixels per step; SSE
// arithmetic rounds each product and sum like the scalar tail.
template <bool clip>
inline void matrix3x3(float* x0, float* x1, float* x2, std::size_t n, const float* c,
                      const float* m) {
  __m128 M[9];
  for (int k = 0; k < 9; ++k) M[k] = _mm_set1_ps(m[k]);
  const __m128 C0 = _mm_set1_ps(c[0]), C1 = _mm_set1_ps(c[1]), C2 = _mm_set1_ps(c[2]);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 a = _mm_loadu_ps(x0 + i), b = _mm_loadu_ps(x1 + i), d = _mm_loadu_ps(x2 + i);
    if constexpr (clip) {
      // min(x, c) as c < x ? c : x, which keeps a NaN x as the scalar form does.
      a = _mm_min_ps(C0, a);
      b = _mm_min_ps(C1, b);
      d = _mm_min_ps(C2, d);
    }
    auto row = [&](int r) {
      return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, M[3 * r]), _mm_mul_ps(b, M[3 * r + 1])),
                        _mm_mul_ps(d, M[3 * r + 2]));
    };
    const __m128 y0 = row(0), y1 = row(1), y2 = row(2);
    _mm_storeu_ps(x0 + i, y0);
    _mm_storeu_ps(x1 + i, y1);
    _mm_storeu_ps(x2 + i, y2);
  }
  for (; i < n; ++i) {
    float a = x0[i], b = x1[i], d = x2[i];
    if constexpr (clip) {
      a = std::min(a, c[0]);
      b = std::min(b, c[1]);
      d = std::min(d, c[2]);
    }
    x0[i] = (a * m[0] + b * m[1]) + d * m[2];
    x1[i] = (a * m[3] + b * m[4]) + d * m[5];
    x2[i] = (a * m[6] + b * m[7]) + d * m[8];
  }
}

}  // namespace

void planes_matrix3x3(float* x0, float* x1, float* x2, std::size_t n, const float* m) {
  const float none[3] = {0, 0, 0};
  matrix3x3<false>(x0, x1, x2, n, none, m);
}

void planes_clip_matrix3x3(float* x0, float* x1, float* x2, std::size_t n, float c0, float c1,
                           float c2, const float* m) {
  const float c[3] = {c0, c1, c2};
  matrix3x3<true>(x0, x1, x2, n, c, m);
}

void row_scale_offset_float(const float* source, float offset, float scale, float* destination,
                            std::size_t n) {
  const __m128 o = _mm_set1_ps(offset), k = _mm_set1_ps(scale);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(destination + i, _mm_add_ps(_mm_mul_ps(k, _mm_loadu_ps(source + i)), o));
  for (; i < n; ++i) destination[i] = scale * source[i] + offset;
}

void row_clamp_unit_float(const float* source, float* destination, std::size_t n) {
  // max(x, 0) gives 0 for NaN, like the scalar form.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(destination + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), zero), one));
  for (; i < n; ++i) {
    const float v = source[i] > 0.0f ? source[i] : 0.0f;
    destination[i] = v < 1.0f ? v : 1.0f;
  }
}

}  // namespace img

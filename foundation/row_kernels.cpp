// 8-bit pixel row kernels: SSE2 groups of eight in 16-bit lanes, table arithmetic for the tail.
#include "foundation/row_kernels.h"

#include <emmintrin.h>

namespace img {
namespace {

constexpr std::array<uint8_t, 65536> make_product_table() {
  std::array<uint8_t, 65536> t{};
  for (unsigned x = 0; x < 256; ++x)
    for (unsigned y = 0; y < 256; ++y) t[x * 256 + y] = static_cast<uint8_t>(x * y / 255);
  return t;
}

constexpr std::array<uint8_t, 512> make_saturation_table() {
  std::array<uint8_t, 512> t{};
  for (unsigned z = 0; z < 512; ++z) t[z] = static_cast<uint8_t>(z < 256 ? z : 255);
  return t;
}

}  // namespace

// Constant-initialised: ready before any dynamic initialiser or thread can read them.
constinit const std::array<uint8_t, 65536> product_table = make_product_table();
constinit const std::array<uint8_t, 512> saturation_table = make_saturation_table();

namespace {

// Group arithmetic: samples widened to 16-bit lanes, sixteen per step as two groups of eight
// (the same bits as one group at a time), and a lone group of eight loaded and stored alone.
namespace g {

struct v {
  __m128i lo, hi;
};

template <class F>
inline v map(v x, v y, F f) {
  return {f(x.lo, y.lo), f(x.hi, y.hi)};
}

// Sixteen samples per load and store.
struct io16 {
  static v load(const uint8_t* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm_unpacklo_epi8(x, _mm_setzero_si128()), _mm_unpackhi_epi8(x, _mm_setzero_si128())};
  }
  static void store(uint8_t* p, v x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x.lo, x.hi));
  }
};

// One group of eight: 8-byte loads and stores; the upper lanes are idle.
struct io8 {
  static v load(const uint8_t* p) {
    return {_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128()),
            _mm_setzero_si128()};
  }
  static void store(uint8_t* p, v x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x.lo, x.lo));
  }
};

inline v splat(uint8_t k) { return {_mm_set1_epi16(k), _mm_set1_epi16(k)}; }
// The second operand carries the correction y + y / 128, so 255 acts as 256.
inline v mul(v x, v y) {
  return map(x, y, [](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_mullo_epi16(a, _mm_add_epi16(b, _mm_srli_epi16(b, 7))), 8);
  });
}
inline v sat(v z) {
  const __m128i m = _mm_set1_epi16(255);
  return {_mm_min_epi16(z.lo, m), _mm_min_epi16(z.hi, m)};
}
inline v add(v x, v y) {
  return map(x, y, [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); });
}
inline v inv(v x) {
  const __m128i m = _mm_set1_epi16(255);
  return {_mm_xor_si128(x.lo, m), _mm_xor_si128(x.hi, m)};
}
inline v min(v x, v y) {
  return map(x, y, [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); });
}
inline v max(v x, v y) {
  return map(x, y, [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); });
}
inline v absdiff(v x, v y) {
  return map(x, y, [](__m128i a, __m128i b) {
    return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
  });
}
// From d toward s by w: (s * W + d * (256 - W) + 128) >> 8 with W = w + w / 128; the sum stays
// below 65536, so unsigned 16-bit lanes hold it.
inline __m128i lerp1(__m128i d, __m128i s, __m128i w) {
  const __m128i W = _mm_add_epi16(w, _mm_srli_epi16(w, 7));
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, W),
                                    _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(256), W)));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}
inline v lerp(v d, v s, v w) { return {lerp1(d.lo, s.lo, w.lo), lerp1(d.hi, s.hi, w.hi)}; }

}  // namespace g

// Tail arithmetic: one sample at a time through the tables.
namespace t {

inline unsigned mul(unsigned x, unsigned y) { return product_table[x * 256 + y]; }
inline unsigned sat(unsigned z) { return saturation_table[z]; }
inline unsigned inv(unsigned x) { return 255 - x; }
inline unsigned min(unsigned x, unsigned y) { return x < y ? x : y; }
inline unsigned max(unsigned x, unsigned y) { return x > y ? x : y; }
inline unsigned absdiff(unsigned x, unsigned y) { return x > y ? x - y : y - x; }
// d + floor((s - d) * w / 256); the shift of a negative int floors.
inline unsigned lerp(unsigned d, unsigned s, unsigned w) {
  return static_cast<unsigned>(
      static_cast<int>(d) +
      ((static_cast<int>(s) - static_cast<int>(d)) * static_cast<int>(w) >> 8));
}

}  // namespace t

// Runs the group body over whole groups of eight and the tail body over the rest.
template <class Group, class Tail>
inline void run(size_t n, Group group, Tail tail) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) group(i, g::io16{});
  if (i + 8 <= n) {
    group(i, g::io8{});
    i += 8;
  }
  for (; i < n; ++i) tail(i);
}

}  // namespace

void row_add(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) { io.store(out + i, g::sat(g::add(io.load(a + i), io.load(b + i)))); },
      [&](size_t i) { out[i] = t::sat(a[i] + b[i]); });
}

void row_add_constant(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::sat(g::add(io.load(a + i), K))); },
      [&](size_t i) { out[i] = t::sat(a[i] + k); });
}

void row_add_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::sat(g::add(g::mul(K, io.load(a + i)), io.load(b + i))));
      },
      [&](size_t i) { out[i] = t::sat(t::mul(k, a[i]) + b[i]); });
}

void row_scale(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::mul(K, io.load(a + i))); },
      [&](size_t i) { out[i] = t::mul(k, a[i]); });
}

void row_multiply(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(a + i), io.load(b + i))); },
      [&](size_t i) { out[i] = t::mul(a[i], b[i]); });
}

void row_multiply_inverse(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(a + i), g::inv(io.load(b + i)))); },
      [&](size_t i) { out[i] = t::mul(a[i], t::inv(b[i])); });
}

void row_multiply_inverses(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::mul(g::inv(io.load(a + i)), g::inv(io.load(b + i))));
      },
      [&](size_t i) { out[i] = t::mul(t::inv(a[i]), t::inv(b[i])); });
}

void row_screen(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::inv(g::mul(g::inv(io.load(a + i)), g::inv(io.load(b + i)))));
      },
      [&](size_t i) { out[i] = t::inv(t::mul(t::inv(a[i]), t::inv(b[i]))); });
}

void row_lerp(const uint8_t* s, uint8_t k, const uint8_t* d, uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), K)); },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], k); });
}

void row_lerp_weighted(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t* out,
                       size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), io.load(w + i)));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], w[i]); });
}

void row_lerp_weighted_scaled(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t k,
                              uint8_t* out, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::lerp(io.load(d + i), io.load(s + i), g::mul(K, io.load(w + i))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], s[i], t::mul(k, w[i])); });
}

void row_lerp_to_constant(uint8_t k, const uint8_t* w, const uint8_t* d, uint8_t* out, size_t n) {
  if (k == 0) {
    // Toward black the blend is a plain product with the inverse weight.
    run(
        n,
        [&](size_t i, auto io) {
          io.store(out + i, g::mul(io.load(d + i), g::inv(io.load(w + i))));
        },
        [&](size_t i) { out[i] = t::mul(d[i], t::inv(w[i])); });
    return;
  }
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(io.load(d + i), K, io.load(w + i))); },
      [&](size_t i) { out[i] = t::lerp(d[i], k, w[i]); });
}

void row_lerp_to_constant_scaled(uint8_t k1, const uint8_t* w, const uint8_t* d, uint8_t k2,
                                 uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::lerp(io.load(d + i), K1, g::mul(K2, io.load(w + i))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], k1, t::mul(k2, w[i])); });
}

void row_lerp_to_constant_inverse(const uint8_t* d, const uint8_t* w, uint8_t k1, uint8_t k2,
                                  uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::lerp(io.load(d + i), K1, g::mul(K2, g::inv(io.load(w + i)))));
      },
      [&](size_t i) { out[i] = t::lerp(d[i], k1, t::mul(k2, t::inv(w[i]))); });
}

void row_lerp_from_constant(const uint8_t* s, const uint8_t* w, uint8_t k, uint8_t* out, size_t n) {
  if (k == 0) {
    // From black the blend is a plain product with the weight.
    run(
        n, [&](size_t i, auto io) { io.store(out + i, g::mul(io.load(s + i), io.load(w + i))); },
        [&](size_t i) { out[i] = t::mul(s[i], w[i]); });
    return;
  }
  const g::v K = g::splat(k);
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::lerp(K, io.load(s + i), io.load(w + i))); },
      [&](size_t i) { out[i] = t::lerp(k, s[i], w[i]); });
}

void row_over_premultiplied(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t* out,
                            size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i,
                 g::sat(g::add(io.load(c + i), g::mul(io.load(d + i), g::inv(io.load(a + i))))));
      },
      [&](size_t i) { out[i] = t::sat(c[i] + t::mul(d[i], t::inv(a[i]))); });
}

void row_over_scaled(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t k1, uint8_t k2,
                     uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), K2 = g::splat(k2);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::mul(io.load(d + i), g::inv(g::mul(K2, io.load(a + i))));
        io.store(out + i, g::sat(g::add(g::mul(K1, io.load(c + i)), m)));
      },
      [&](size_t i) {
        out[i] = t::sat(t::mul(k1, c[i]) + t::mul(d[i], t::inv(t::mul(k2, a[i]))));
      });
}

void row_over(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::mul(io.load(s + i), io.load(a + i));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(s[i], a[i]);
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_opacity(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::mul(K, g::mul(io.load(s + i), io.load(a + i)));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(k, t::mul(s[i], a[i]));
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::min(io.load(a + i), io.load(b + i));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::min(a[i], b[i]);
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v m = g::mul(K, g::min(io.load(a + i), io.load(b + i)));
        io.store(d + i, g::sat(g::add(m, g::mul(io.load(d + i), g::inv(m)))));
      },
      [&](size_t i) {
        const unsigned m = t::mul(k, t::min(a[i], b[i]));
        d[i] = t::sat(m + t::mul(d[i], t::inv(m)));
      });
}

void row_over_clamped(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v A = io.load(a + i);
        io.store(d + i,
                 g::sat(g::add(g::min(io.load(s + i), A), g::mul(io.load(d + i), g::inv(A)))));
      },
      [&](size_t i) { d[i] = t::sat(t::min(s[i], a[i]) + t::mul(d[i], t::inv(a[i]))); });
}

void row_over_clamped_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v A = io.load(a + i);
        const g::v c = g::mul(K, g::min(io.load(s + i), A));
        io.store(d + i, g::sat(g::add(c, g::mul(io.load(d + i), g::inv(g::mul(K, A))))));
      },
      [&](size_t i) {
        d[i] = t::sat(t::mul(k, t::min(s[i], a[i])) + t::mul(d[i], t::inv(t::mul(k, a[i]))));
      });
}

void row_constant_over(uint8_t k1, uint8_t k2, const uint8_t* a, uint8_t* out, size_t n) {
  const g::v K1 = g::splat(k1), IK2 = g::splat(static_cast<uint8_t>(255 - k2));
  run(
      n,
      [&](size_t i, auto io) {
        io.store(out + i, g::sat(g::add(K1, g::mul(IK2, io.load(a + i)))));
      },
      [&](size_t i) { out[i] = t::sat(k1 + t::mul(t::inv(k2), a[i])); });
}

void row_add_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::sat(g::add(io.load(d + i), g::mul(io.load(a + i), io.load(b + i)))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(a[i], b[i])); });
}

void row_add_weighted_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i,
                 g::sat(g::add(io.load(d + i), g::mul(K, g::mul(io.load(a + i), io.load(b + i))))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(k, t::mul(a[i], b[i]))); });
}

void row_add_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::sat(g::add(io.load(d + i), g::min(io.load(a + i), io.load(b + i)))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::min(a[i], b[i])); });
}

void row_add_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i,
                 g::sat(g::add(io.load(d + i), g::mul(K, g::min(io.load(a + i), io.load(b + i))))));
      },
      [&](size_t i) { d[i] = t::sat(d[i] + t::mul(k, t::min(a[i], b[i]))); });
}

void row_multiply_blend_opaque(const uint8_t* s, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k), IK = g::splat(static_cast<uint8_t>(255 - k));
  run(
      n,
      [&](size_t i, auto io) {
        const g::v f = g::sat(g::add(g::mul(K, io.load(s + i)), IK));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(k, s[i]) + t::inv(k))); });
}

void row_multiply_blend(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v A = io.load(a + i);
        const g::v f = g::sat(g::add(g::mul(A, io.load(s + i)), g::inv(A)));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(a[i], s[i]) + t::inv(a[i]))); });
}

void row_multiply_blend_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                               size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v F = g::mul(K, io.load(a + i));
        const g::v f = g::sat(g::add(g::mul(F, io.load(s + i)), g::inv(F)));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) {
        const unsigned f = t::mul(k, a[i]);
        d[i] = t::mul(d[i], t::sat(t::mul(f, s[i]) + t::inv(f)));
      });
}

void row_multiply_premultiplied(const uint8_t* c, const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        const g::v f = g::sat(g::add(io.load(c + i), g::inv(io.load(a + i))));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(c[i] + t::inv(a[i]))); });
}

void row_multiply_premultiplied_scaled(const uint8_t* c, const uint8_t* a, uint8_t k, uint8_t* d,
                                       size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        const g::v f = g::sat(g::add(g::mul(K, io.load(c + i)), g::inv(g::mul(K, io.load(a + i)))));
        io.store(d + i, g::mul(io.load(d + i), f));
      },
      [&](size_t i) { d[i] = t::mul(d[i], t::sat(t::mul(k, c[i]) + t::inv(t::mul(k, a[i])))); });
}

void row_difference(const uint8_t* a, uint8_t* d, size_t n) {
  run(
      n, [&](size_t i, auto io) { io.store(d + i, g::absdiff(io.load(a + i), io.load(d + i))); },
      [&](size_t i) { d[i] = t::absdiff(a[i], d[i]); });
}

void row_difference_scaled(const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::absdiff(g::mul(K, io.load(a + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, a[i]), d[i]); });
}

void row_difference_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::absdiff(g::mul(io.load(b + i), io.load(a + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(b[i], a[i]), d[i]); });
}

void row_difference_weighted_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                                    size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i,
                 g::absdiff(g::mul(K, g::mul(io.load(a + i), io.load(s + i))), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, t::mul(a[i], s[i])), d[i]); });
}

void row_difference_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i, g::absdiff(g::min(io.load(a + i), io.load(b + i)), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::min(a[i], b[i]), d[i]); });
}

void row_difference_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d,
                               size_t n) {
  const g::v K = g::splat(k);
  run(
      n,
      [&](size_t i, auto io) {
        io.store(d + i,
                 g::absdiff(g::mul(K, g::min(io.load(a + i), io.load(b + i))), io.load(d + i)));
      },
      [&](size_t i) { d[i] = t::absdiff(t::mul(k, t::min(a[i], b[i])), d[i]); });
}

void row_max(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  run(
      n, [&](size_t i, auto io) { io.store(out + i, g::max(io.load(a + i), io.load(b + i))); },
      [&](size_t i) { out[i] = t::max(a[i], b[i]); });
}

namespace {

// Bytes until the destination is 16-byte aligned, then 16 bytes per store, then the rest.
// The block body gets the source block (loaded unaligned) and returns the block to store.
template <bool streaming, class Block, class Byte>
inline void run_aligned(const uint8_t* src, uint8_t* dst, size_t n, Block block, Byte byte) {
  size_t i = 0;
  const size_t head = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
  for (; i < head && i < n; ++i) dst[i] = byte(src ? src[i] : 0);
  for (; i + 16 <= n; i += 16) {
    const __m128i x =
        src ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)) : _mm_setzero_si128();
    if constexpr (streaming)
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), block(x));
    else
      _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), block(x));
  }
  for (; i < n; ++i) dst[i] = byte(src ? src[i] : 0);
  // Streaming stores are weakly ordered; make them visible before returning.
  if constexpr (streaming) _mm_sfence();
}

}  // namespace

void row_copy(const uint8_t* source, uint8_t* destination, size_t n) {
  run_aligned<true>(
      source, destination, n, [](__m128i x) { return x; }, [](uint8_t b) { return b; });
}

void row_fill(uint8_t value, uint8_t* destination, size_t n) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  run_aligned<true>(
      nullptr, destination, n, [&](__m128i) { return v; }, [&](uint8_t) { return value; });
}

void row_invert(const uint8_t* source, uint8_t* out, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  run_aligned<false>(
      source, out, n, [&](__m128i x) { return _mm_xor_si128(x, ones); },
      [](uint8_t b) { return static_cast<uint8_t>(255 - b); });
}

void row_invert_streaming(const uint8_t* source, uint8_t* out, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  run_aligned<true>(
      source, out, n, [&](__m128i x) { return _mm_xor_si128(x, ones); },
      [](uint8_t b) { return static_cast<uint8_t>(255 - b); });
}

}  // namespace img

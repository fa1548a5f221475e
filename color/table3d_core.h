// Interpolation core of the 3-D table passes, shared by the display and the float passes:
// input forms to log codes, trilinear interpolation in 16-bit lanes, output forms.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "color/code_tables.h"
#include "color/plane_access.h"
#include "foundation/image.h"

namespace img::detail {

// Lattice strides in 16-bit values: entries of four, blue fastest, red slowest.
inline constexpr int blue_step = 4, green_step = 17 * 4, red_step = 289 * 4;

inline __m128i load_entry(const std::uint16_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Per lane ((2a * w_bar) >> 16) + ((2b * w) >> 16): the high halves of signed products.
inline __m128i lerp(__m128i a, __m128i b, __m128i w, __m128i w_bar) {
  return _mm_add_epi16(_mm_mulhi_epi16(_mm_add_epi16(a, a), w_bar),
                       _mm_mulhi_epi16(_mm_add_epi16(b, b), w));
}

// Lanes 0..2 of the result are the red, green and blue outputs (14-bit fixed values).
inline __m128i interpolate(const std::uint16_t* lattice, int cr, int cg, int cb) {
  const __m128i one = _mm_load_si128(reinterpret_cast<const __m128i*>(table3d_weight_one));
  const __m128i wr = _mm_set1_epi16(static_cast<short>((cr & 63) * 512));
  const __m128i wg = _mm_set1_epi16(static_cast<short>((cg & 63) * 512));
  const __m128i wb = _mm_set1_epi16(static_cast<short>((cb & 63) * 512));
  const std::uint16_t* p =
      lattice + (cr >> 6) * red_step + (cg >> 6) * green_step + (cb >> 6) * blue_step;
  // Two entries per register: the low half at green cell kG, the high half at kG + 1.
  const __m128i r0b0 = _mm_unpacklo_epi64(load_entry(p), load_entry(p + green_step));
  const __m128i r0b1 =
      _mm_unpacklo_epi64(load_entry(p + blue_step), load_entry(p + green_step + blue_step));
  const __m128i r1b0 =
      _mm_unpacklo_epi64(load_entry(p + red_step), load_entry(p + red_step + green_step));
  const __m128i r1b1 = _mm_unpacklo_epi64(load_entry(p + red_step + blue_step),
                                          load_entry(p + red_step + green_step + blue_step));
  // Along blue, then green, then red.
  const __m128i wb_bar = _mm_xor_si128(one, wb);
  const __m128i r0 = lerp(r0b0, r0b1, wb, wb_bar);  // [r0 g0 | r0 g1]
  const __m128i r1 = lerp(r1b0, r1b1, wb, wb_bar);  // [r1 g0 | r1 g1]
  const __m128i y = lerp(_mm_unpacklo_epi64(r0, r1), _mm_unpackhi_epi64(r0, r1), wg,
                         _mm_xor_si128(one, wg));  // [r0 | r1]
  return lerp(y, _mm_unpackhi_epi64(y, y), wr, _mm_xor_si128(one, wr));
}

// Input forms: each gives the three log codes of pixel x.
struct words_le {
  const std::uint8_t* p;
  void operator()(std::int64_t x, int& r, int& g, int& b) const {
    const std::uint32_t w = detail::load32(p + 4 * x);
    r = w >> 22, g = (w >> 12) & 1023, b = (w >> 2) & 1023;
  }
};
struct words_be {
  const std::uint8_t* p;
  void operator()(std::int64_t x, int& r, int& g, int& b) const {
    const std::uint32_t w = detail::load32_be(p + 4 * x);
    r = w >> 22, g = (w >> 12) & 1023, b = (w >> 2) & 1023;
  }
};
struct bytes_in {
  const std::uint8_t *pr, *pg, *pb;
  const std::int32_t* code;
  void operator()(std::int64_t x, int& r, int& g, int& b) const {
    r = code[pr[x]], g = code[pg[x]], b = code[pb[x]];
  }
};
struct halves_in {
  const std::uint8_t *pr, *pg, *pb;
  const std::int32_t* code;
  static int half(const std::uint8_t* p, std::int64_t x) { return p[2 * x] | p[2 * x + 1] << 8; }
  void operator()(std::int64_t x, int& r, int& g, int& b) const {
    r = code[half(pr, x)], g = code[half(pg, x)], b = code[half(pb, x)];
  }
};

// Output forms.
struct words_out {
  std::uint8_t* p;
  const std::uint16_t* code;
  void operator()(std::int64_t x, __m128i v) const {
    detail::store32(p + 4 * x, std::uint32_t(code[_mm_extract_epi16(v, 0)]) << 22 |
                                   std::uint32_t(code[_mm_extract_epi16(v, 1)]) << 12 |
                                   std::uint32_t(code[_mm_extract_epi16(v, 2)]) << 2);
  }
};
struct bytes_out {
  std::uint8_t *pr, *pg, *pb;
  const std::uint8_t* table;  // the transfer's float table, blue block first
  void operator()(std::int64_t x, __m128i v) const {
    pr[x] = table[32768 + _mm_extract_epi16(v, 0)];
    pg[x] = table[16384 + _mm_extract_epi16(v, 1)];
    pb[x] = table[_mm_extract_epi16(v, 2)];
  }
};
struct floats_out {
  float *pr, *pg, *pb;
  const float* table;  // the transfer's linear float table
  void operator()(std::int64_t x, __m128i v) const {
    pr[x] = table[32768 + _mm_extract_epi16(v, 0)];
    pg[x] = table[16384 + _mm_extract_epi16(v, 1)];
    pb[x] = table[_mm_extract_epi16(v, 2)];
  }
};

// Every 3-D pass runs its rows in parallel, one row per iteration; the tables it reads were
// obtained by the calling thread. make_in(y) and make_out(y) give a row's input and output.
template <typename MakeIn, typename MakeOut>
void interpolate_rows(const std::uint16_t* lattice, int width, int height, MakeIn make_in,
                      MakeOut make_out) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    const auto in = make_in(static_cast<std::int64_t>(y) * width);
    const auto out = make_out(static_cast<std::int64_t>(y) * width);
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      in(x, r, g, b);
      out(x, interpolate(lattice, r, g, b));
    }
  }
}

// The input of each source form, read from the start of pixel o.
struct source_reader {
  const image& src;
  const std::int32_t* byte_code = code_from_srgb_byte();
  const std::int32_t* half_code = code_from_half();

  template <typename Out>
  void run(const std::uint16_t* lattice, Out make_out) const {
    const int w = src.width, h = src.height;
    if (src.bits[0] == 32) {
      detail::require_plane(src, 0, 4);
      const std::uint8_t* p = src.planes[0].data();
      if (src.channels[0] == 'U')
        interpolate_rows(
            lattice, w, h, [p](std::int64_t o) { return words_be{p + 4 * o}; }, make_out);
      else
        interpolate_rows(
            lattice, w, h, [p](std::int64_t o) { return words_le{p + 4 * o}; }, make_out);
    } else if (src.bits[0] == 16) {
      for (int c = 0; c < 3; ++c) detail::require_plane(src, c, 2);
      const std::uint8_t *pb = src.planes[0].data(), *pg = src.planes[1].data(),
                         *pr = src.planes[2].data();
      const std::int32_t* code = half_code;
      interpolate_rows(
          lattice, w, h,
          [=](std::int64_t o) {
            return halves_in{pr + 2 * o, pg + 2 * o, pb + 2 * o, code};
          },
          make_out);
    } else {
      const bool lum = src.channels[0] == 'L';
      for (int c = 0; c < (lum ? 1 : 3); ++c) detail::require_plane(src, c, 1);
      const std::uint8_t* pb = src.planes[0].data();
      const std::uint8_t* pg = lum ? pb : src.planes[1].data();
      const std::uint8_t* pr = lum ? pb : src.planes[2].data();
      const std::int32_t* code = byte_code;
      interpolate_rows(
          lattice, w, h,
          [=](std::int64_t o) {
            return bytes_in{pr + o, pg + o, pb + o, code};
          },
          make_out);
    }
  }
};

}  // namespace img::detail

// Frame checks, centring and the row interleaves of the outputs.
#include "viewer/output/frame_copy.h"

#include <emmintrin.h>

#include <algorithm>

#include "foundation/image.h"

namespace vkr::output {
namespace {

// Decides whether a planar frame can be read, works out where two centred pictures overlap, and
// merges planar rows into 4-byte pixels. The interleaves take bare pointers and test nothing, so a
// frame has to pass has_bgr_planes first, and has_alpha_plane before its fourth row is used.
// Negative sizes are refused before the sample count is formed in size_t, where they would turn
// into huge values.
bool plane_ok(const img::image& frame, int p) {
  if (frame.width < 0 || frame.height < 0) return false;
  const std::size_t samples = static_cast<std::size_t>(frame.width) * frame.height;
  return frame.channels[p] != 0 && frame.bits[p] == 8 && frame.planes[p].size() >= samples;
}

}  // namespace

centred_copy centre_frame(std::int32_t w, std::int32_t h, std::int32_t target_w,
                          std::int32_t target_h) {
  centred_copy c;
  w = std::max(w, 0);
  h = std::max(h, 0);
  target_w = std::max(target_w, 0);
  target_h = std::max(target_h, 0);
  // At most one of target_x and source_x is nonzero. Width 2048 on 1920 gives source_x 1024 - 960
  // = 64; width 5 on 8 gives target_x 4 - 2 = 2.
  c.target_x = std::max(0, target_w / 2 - w / 2);
  c.source_x = std::max(0, w / 2 - target_w / 2);
  c.columns = std::min(target_w, w);
  if (h > target_h) {
    c.source_y = h / 2 - target_h / 2;
    c.rows = target_h;
  } else {
    c.rows = h;
  }
  // Uses the rows already cut, so a taller frame gets 0 here.
  c.target_y = std::max(0, target_h / 2 - c.rows / 2);
  return c;
}

bool has_bgr_planes(const img::image& frame) {
  return plane_ok(frame, 0) && plane_ok(frame, 1) && plane_ok(frame, 2);
}

bool has_alpha_plane(const img::image& frame) { return plane_ok(frame, 3); }

namespace {

// Sixteen pixels a step; the fourth byte from a row or one fixed value.
template <bool alpha_row>
void interleave(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                const std::uint8_t* a, std::uint8_t x, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  const __m128i fixed = _mm_set1_epi8(static_cast<char>(x));
  // 33 pixels take two steps and leave one for the scalar loop; fewer than 16 go there entirely,
  // so no load passes the row's end.
  for (; i + 16 <= n; i += 16) {
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    // With alpha_row false the load is not evaluated, which lets the caller pass a null a.
    const __m128i va = alpha_row ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)) : fixed;
    // Bytes pair up as b0 g0 b1 g1 and r0 a0 r1 a1, pixels 0-7 in lo and 8-15 in hi; joining
    // 16-bit pairs then gives four pixels per store, in order.
    const __m128i bg_lo = _mm_unpacklo_epi8(vb, vg), bg_hi = _mm_unpackhi_epi8(vb, vg);
    const __m128i ra_lo = _mm_unpacklo_epi8(vr, va), ra_hi = _mm_unpackhi_epi8(vr, va);
    __m128i* o = reinterpret_cast<__m128i*>(out + 4 * i);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bg_lo, ra_lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg_lo, ra_lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg_hi, ra_hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg_hi, ra_hi));
  }
  for (; i < n; ++i) {
    out[4 * i] = b[i];
    out[4 * i + 1] = g[i];
    out[4 * i + 2] = r[i];
    out[4 * i + 3] = alpha_row ? a[i] : x;
  }
}

}  // namespace

void row_planes_to_bgrx(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                        std::uint8_t x, std::uint8_t* out, std::size_t n) {
  interleave<false>(b, g, r, nullptr, x, out, n);
}

void row_planes_with_alpha(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                           const std::uint8_t* a, std::uint8_t* out, std::size_t n) {
  interleave<true>(b, g, r, a, 0, out, n);
}

}  // namespace vkr::output

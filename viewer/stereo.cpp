// Stereo combinations, rows in parallel.
#include "viewer/stereo.h"

#include <algorithm>

#include "foundation/luma.h"
#include "foundation/row_kernels.h"
#include "viewer/resample.h"

namespace vkr {
namespace {

// Merges the other eye's picture b into a, row by row, by copying rows or alternate bytes or by
// mixing colour planes. Each combination first checks sizes and planes and returns with a
// unchanged if they don't fit, because one offset y * w addresses both pictures. Each loop pass
// writes only its own row of a, so the rows can run in parallel without locking.
template <int parity>
void copy_alternate(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  std::size_t i = 0;
  // Eight at a time with a byte mask; the compiler turns the fixed loop into blends.
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = parity; k < 8; k += 2) dst[i + k] = src[i + k];
  // i is a multiple of 8 here, so adding parity keeps the right offsets: for n = 19 the tail
  // copies 16 and 18, or 17.
  for (i += parity; i < n; i += 2) dst[i] = src[i];
}

bool same_size(const img::image& a, const img::image& b) {
  return a.width == b.width && a.height == b.height;
}

// Planes B, G, R, and A and Z when both have them.
int shared_planes(const img::image& a, const img::image& b, int* list) {
  // At most five indices are written, so callers pass an array of five.
  int k = 0;
  for (int i = 0; i < 5; ++i)
    if (has_plane(a, i) && has_plane(b, i)) list[k++] = i;
  return k;
}

}  // namespace

void copy_even_bytes(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  copy_alternate<0>(src, dst, n);
}
void copy_odd_bytes(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  copy_alternate<1>(src, dst, n);
}

void combine_anaglyph(img::image& a, const img::image& b) {
  // Only the planes used are required: a's red is replaced, while its blue and green may be
  // missing.
  if (!same_size(a, b) || !has_plane(a, 2) || !has_plane(b, 0) || !has_plane(b, 1)) return;
  const std::int64_t w = a.width;
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < a.height; ++y)
    img::row_lerp(b.planes[0].data() + y * w, 76, b.planes[1].data() + y * w,
                  a.planes[2].data() + y * w, std::size_t(w));
}

void combine_interlaced(img::image& a, const img::image& b, int parity) {
  if (!same_size(a, b)) return;
  int planes[5];
  const int k = shared_planes(a, b, planes);
  const std::int64_t w = a.width;
#pragma omp parallel for schedule(static)
  // Masking makes any parity start at row 0 or 1; the rows between are never written and keep a's
  // pixels.
  for (std::int32_t y = parity & 1; y < a.height; y += 2)
    for (int i = 0; i < k; ++i)
      std::copy_n(b.planes[planes[i]].data() + y * w, w, a.planes[planes[i]].data() + y * w);
}

void combine_checkerboard(img::image& a, const img::image& b, int parity) {
  if (!same_size(a, b)) return;
  int planes[5];
  const int k = shared_planes(a, b, planes);
  const std::int64_t w = a.width;
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < a.height; ++y)
    for (int i = 0; i < k; ++i) {
      const std::uint8_t* s = b.planes[planes[i]].data() + y * w;
      std::uint8_t* d = a.planes[planes[i]].data() + y * w;
      // With parity 1, row 0 takes its odd columns from b and row 1 its even ones.
      if (((y + parity) & 1) == 0)
        copy_even_bytes(s, d, std::size_t(w));
      else
        copy_odd_bytes(s, d, std::size_t(w));
    }
}

void combine_anaglyph_green_magenta(img::image& a, const img::image& b) {
  if (!same_size(a, b)) return;
  for (int i = 0; i < 3; ++i)
    if (!has_plane(a, i) || !has_plane(b, i)) return;
  const std::int64_t w = a.width;
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < a.height; ++y) {
    const std::int64_t o = y * w;
    std::uint8_t *ab = a.planes[0].data() + o, *ag = a.planes[1].data() + o,
                 *ar = a.planes[2].data() + o;
    // Blue and red must be mixed before luma_row overwrites a's green, which both mixes read. With
    // green 20, blue 10 becomes 15 and red 30 becomes 24.
    img::row_lerp(ag, 150, ab, ab, std::size_t(w));
    img::row_lerp(ag, 150, ar, ar, std::size_t(w));
    img::luma_row(b.planes[0].data() + o, b.planes[1].data() + o, b.planes[2].data() + o, ag,
                  std::size_t(w));
  }
}

}  // namespace vkr

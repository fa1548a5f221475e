// Channel swizzles from interleaved pixels into planes.
#include "foundation/swizzle.h"

#include <emmintrin.h>

#include <cstring>

namespace img {

void split_rgb(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
               std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    p0[i] = source[3 * i];
    p1[i] = source[3 * i + 1];
    p2[i] = source[3 * i + 2];
  }
}

void split_rgbx(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    p0[i] = source[4 * i];
    p1[i] = source[4 * i + 1];
    p2[i] = source[4 * i + 2];
  }
}

void split_rgba(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                std::uint8_t* p3, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    p0[i] = source[4 * i];
    p1[i] = source[4 * i + 1];
    p2[i] = source[4 * i + 2];
    p3[i] = source[4 * i + 3];
  }
}

void split_rgb555(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                  std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned w = source[2 * i] | source[2 * i + 1] << 8;
    const unsigned f0 = w & 0x1F, f1 = (w >> 5) & 0x1F, f2 = (w >> 10) & 0x1F;
    p0[i] = static_cast<std::uint8_t>(f0 << 3 | f0 >> 2);
    p1[i] = static_cast<std::uint8_t>(f1 << 3 | f1 >> 2);
    p2[i] = static_cast<std::uint8_t>(f2 << 3 | f2 >> 2);
  }
}

namespace {

inline std::uint8_t clamp_byte(int x) {
  return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

inline void store4(std::uint8_t* p, __m128i x) {
  const int v = _mm_cvtsi128_si32(_mm_packus_epi16(x, x));
  std::memcpy(p, &v, 4);
}

}  // namespace

void yuv422_to_planes(const std::uint8_t* source, std::uint8_t* blue, std::uint8_t* green,
                      std::uint8_t* red, std::size_t n) {
  std::size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    // Lanes U0 Y0 V0 Y1 U1 Y2 V1 Y3, rearranged into Y0..Y3 and the pairs' U and V per pixel.
    const __m128i x =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 2 * i)), zero);
    __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 0, 3, 1));
    t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 0, 3, 1));
    t = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0));  // Y0 Y1 Y2 Y3 U0 V0 U1 V1
    const __m128i uu = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i vv = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i y = _mm_mullo_epi16(_mm_sub_epi16(t, _mm_set1_epi16(16)), _mm_set1_epi16(75));
    const __m128i u = _mm_sub_epi16(_mm_unpackhi_epi64(uu, uu), _mm_set1_epi16(128));
    const __m128i v = _mm_sub_epi16(_mm_unpackhi_epi64(vv, vv), _mm_set1_epi16(128));
    // The blue sum reaches 34308, beyond a signed lane: the saturating add keeps it above the
    // clamp, as the exact sum would be.
    const __m128i b = _mm_adds_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(129)));
    const __m128i g = _mm_subs_epi16(_mm_subs_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(25))),
                                     _mm_mullo_epi16(v, _mm_set1_epi16(52)));
    const __m128i r = _mm_adds_epi16(y, _mm_mullo_epi16(v, _mm_set1_epi16(102)));
    // The arithmetic shift floors; the pack clamps to 0..255.
    store4(blue + i, _mm_srai_epi16(b, 6));
    store4(green + i, _mm_srai_epi16(g, 6));
    store4(red + i, _mm_srai_epi16(r, 6));
  }
  for (; i < n; ++i) {
    const int y = 75 * (source[2 * i + 1] - 16);
    const int u = source[4 * (i / 2)] - 128;
    const int v = source[4 * (i / 2) + 2] - 128;
    blue[i] = clamp_byte((y + 129 * u) >> 6);
    green[i] = clamp_byte((y - 25 * u - 52 * v) >> 6);
    red[i] = clamp_byte((y + 102 * v) >> 6);
  }
}

}  // namespace img

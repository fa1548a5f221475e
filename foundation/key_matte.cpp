// Colour-key matte rows: SSE2 over eight pixels in 16-bit lanes, the integer formula for the rest.
#include "foundation/key_matte.h"

#include <emmintrin.h>

#include <algorithm>

namespace img {
namespace {

inline std::uint8_t matte(int b, int g, int r, const lib::color& key, std::int32_t gain,
                          std::int32_t threshold) {
  const std::int64_t distance = std::abs(b - key.b) + std::abs(g - key.g) + std::abs(r - key.r);
  const std::int64_t value = (distance - threshold) * gain / 2;
  return static_cast<std::uint8_t>(value < 1 ? 0 : value > 255 ? 255 : value);
}

template <bool keep_min>
void matte_row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
               std::uint8_t* alpha, std::int32_t width, const lib::color& key, std::int32_t gain,
               std::int32_t threshold) {
  const __m128i kb = _mm_set1_epi8(static_cast<char>(key.b));
  const __m128i kg = _mm_set1_epi8(static_cast<char>(key.g));
  const __m128i kr = _mm_set1_epi8(static_cast<char>(key.r));
  const __m128i t = _mm_set1_epi16(static_cast<short>(threshold));
  const __m128i k = _mm_set1_epi16(static_cast<short>(gain));
  const __m128i zero = _mm_setzero_si128();
  auto load = [](const std::uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  };
  // |x - y| of bytes as two saturating subtractions, widened to 16 bits.
  auto distance = [&](__m128i x, __m128i y) {
    return _mm_unpacklo_epi8(_mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)), zero);
  };
  std::int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i d =
        _mm_add_epi16(_mm_add_epi16(distance(load(blue + i), kb), distance(load(green + i), kg)),
                      distance(load(red + i), kr));
    // Within the setters' ranges (d - t) * gain fits a signed lane; the shift floors, which
    // differs from truncation only for negative values, and those give 0 either way.
    const __m128i v = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(d, t), k), 1);
    __m128i a = _mm_packus_epi16(v, v);
    if constexpr (keep_min) a = _mm_min_epu8(a, load(alpha + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + i), a);
  }
  for (; i < width; ++i) {
    const std::uint8_t a = matte(blue[i], green[i], red[i], key, gain, threshold);
    alpha[i] = keep_min ? std::min(alpha[i], a) : a;
  }
}

}  // namespace

void key_matte_row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                   std::uint8_t* alpha, std::int32_t width, const lib::color* key,
                   std::int32_t gain, std::int32_t threshold) {
  matte_row<false>(blue, green, red, alpha, width, *key, gain, threshold);
}

void key_matte_row_min(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                       std::uint8_t* alpha, std::int32_t width, const lib::color* key,
                       std::int32_t gain, std::int32_t threshold) {
  matte_row<true>(blue, green, red, alpha, width, *key, gain, threshold);
}

}  // namespace img

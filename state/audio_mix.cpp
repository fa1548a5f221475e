// The mixer's sample arithmetic, eight samples at a time with SSE2's saturating adds.
#include "state/audio_mix.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

std::int16_t load(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Clamps as the vector path's saturating add does: 30000 + 10000 stores 32767.
void store(std::uint8_t* p, std::int32_t v) {
  const auto s = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
  std::memcpy(p, &s, 2);
}

}  // namespace

// Returns 256ths, with 100 as full volume: 50 and 100 give 1280000 / 10000 = 128. Anything above
// full is capped at 256.
std::int32_t mix_gain(std::int32_t layer_volume, std::int32_t output_volume) {
  if (layer_volume == 100 && output_volume == 100) return 256;
  const std::int64_t g = static_cast<std::int64_t>(layer_volume) * output_volume * 256;
  // Floor division; a negative product (no such volume is stored) is silence.
  if (g <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(g / 10000, 256));
}

// n counts 16-bit samples, not bytes; the sum replaces mix in place.
void mix_add(std::uint8_t* mix, const std::uint8_t* source, std::size_t n, std::int32_t gain) {
  gain = std::clamp(gain, 0, 256);
  const bool scaled = gain < 256;
  const auto factor = static_cast<std::int16_t>(gain * 128);  // below 32768
  const __m128i f = _mm_set1_epi16(factor);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
    // The high half of x * gain * 128 is x * gain / 512, hence the doubling: 1000 at gain 128
    // gives 250, then 500.
    if (scaled) x = _mm_slli_epi16(_mm_mulhi_epi16(x, f), 1);
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mix + 2 * i), _mm_adds_epi16(m, x));
  }
  for (; i < n; ++i) {
    std::int32_t x = load(source + 2 * i);
    // Same rounding as the vector path, so a sample's result does not depend on its position.
    if (scaled) x = ((x * (gain * 128)) >> 16) * 2;
    store(mix + 2 * i, load(mix + 2 * i) + x);
  }
}

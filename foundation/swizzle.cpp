// Channel swizzles from interleaved pixels into planes; the byte and word splits use SSSE3
// shuffles where the processor has them.
#include "foundation/swizzle.h"

#include <tmmintrin.h>

#include <cstring>

#include "foundation/cpu_paths.h"

namespace img {

namespace {

// Picks bytes from three registers by the masks x, y and z. The OR merges the parts correctly only
// as long as no output position is selected by two masks.
__attribute__((target("ssse3"))) inline __m128i gather(__m128i a, __m128i b, __m128i c, __m128i x,
                                                       __m128i y, __m128i z) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, x), _mm_shuffle_epi8(b, y)),
                      _mm_shuffle_epi8(c, z));
}

// Sixteen pixels per step: each output register gathers its bytes from the three (or four)
// input registers with one byte shuffle each (-1 selects zero).
__attribute__((target("ssse3"))) std::size_t split_rgb_ssse3(const std::uint8_t* source,
                                                             std::uint8_t* p0, std::uint8_t* p1,
                                                             std::uint8_t* p2, std::size_t n) {
  // First channel: pixel 5 starts at byte 15, the last of a; pixel 6 at byte 18, which is b[2];
  // pixel 11 at byte 33, which is c[1]. That gives 6 + 5 + 5 bytes.
  const __m128i a0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i c0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  // Second channel, one byte further on: pixel 5 now falls at byte 16, so a gives five bytes and b
  // six.
  const __m128i a1 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i a2 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i c2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  std::size_t i = 0;
  // A step reads exactly 48 source bytes, so full groups stay inside 3 * n; the count done is
  // returned and the caller finishes the rest.
  for (; i + 16 <= n; i += 16) {
    const auto* s = reinterpret_cast<const __m128i*>(source + 3 * i);
    const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + i), gather(a, b, c, a0, b0, c0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + i), gather(a, b, c, a1, b1, c1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + i), gather(a, b, c, a2, b2, c2));
  }
  return i;
}

// Each register of four pixels is regrouped to [bytes 0 | bytes 1 | bytes 2 | bytes 3], then the
// four registers are transposed as a 4 x 4 matrix of 32-bit words.
__attribute__((target("ssse3"))) std::size_t split_rgba_ssse3(const std::uint8_t* source,
                                                              std::uint8_t* p0, std::uint8_t* p1,
                                                              std::uint8_t* p2, std::uint8_t* p3,
                                                              std::size_t n) {
  const __m128i group = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const auto* s = reinterpret_cast<const __m128i*>(source + 4 * i);
    const __m128i x0 = _mm_shuffle_epi8(_mm_loadu_si128(s), group);
    const __m128i x1 = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), group);
    const __m128i x2 = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), group);
    const __m128i x3 = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), group);
    // t0 holds the first-channel words of x0 and x1, then their second-channel words; t2 has the
    // same for x2 and x3. Joining their low halves gives sixteen first-channel bytes in pixel
    // order.
    const __m128i t0 = _mm_unpacklo_epi32(x0, x1), t1 = _mm_unpackhi_epi32(x0, x1);
    const __m128i t2 = _mm_unpacklo_epi32(x2, x3), t3 = _mm_unpackhi_epi32(x2, x3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + i), _mm_unpacklo_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + i), _mm_unpackhi_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + i), _mm_unpacklo_epi64(t1, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p3 + i), _mm_unpackhi_epi64(t1, t3));
  }
  return i;
}

}  // namespace

void split_rgb(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
               std::size_t n) {
  // The SSSE3 function may run only after this check, as the processor may lack its instructions.
  // The scalar loop continues from its count: for n = 20 it does pixels 16 to 19, without SSSE3
  // all of them.
  std::size_t i = detail::may_use_ssse3() ? split_rgb_ssse3(source, p0, p1, p2, n) : 0;
  for (; i < n; ++i) {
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
  std::size_t i = detail::may_use_ssse3() ? split_rgba_ssse3(source, p0, p1, p2, p3, n) : 0;
  for (; i < n; ++i) {
    p0[i] = source[4 * i];
    p1[i] = source[4 * i + 1];
    p2[i] = source[4 * i + 2];
    p3[i] = source[4 * i + 3];
  }
}

// Uses SSE2 only, which x86-64 always has, so there is no processor check. p3 may be null, and the
// fourth channel is then dropped.
void split_rgba16(const std::uint16_t* source, std::uint16_t* p0, std::uint16_t* p1,
                  std::uint16_t* p2, std::uint16_t* p3, std::size_t n) {
  std::size_t i = 0;
  // Eight pixels per step: three rounds of 16-bit unpacks sort the samples by channel.
  for (; i + 8 <= n; i += 8) {
    const auto* s = reinterpret_cast<const __m128i*>(source + 4 * i);
    const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
    const __m128i c = _mm_loadu_si128(s + 2), d = _mm_loadu_si128(s + 3);
    // a holds pixels 0 and 1, b pixels 2 and 3. t0 interleaves pixels 0 and 2, t1 pixels 1 and 3,
    // so u0 is the first channel of pixels 0 to 3 followed by their second.
    const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
    const __m128i t2 = _mm_unpacklo_epi16(c, d), t3 = _mm_unpackhi_epi16(c, d);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + i), _mm_unpacklo_epi64(u0, u2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + i), _mm_unpackhi_epi64(u0, u2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + i), _mm_unpacklo_epi64(u1, u3));
    if (p3) _mm_storeu_si128(reinterpret_cast<__m128i*>(p3 + i), _mm_unpackhi_epi64(u1, u3));
  }
  for (; i < n; ++i) {
    p0[i] = source[4 * i];
    p1[i] = source[4 * i + 1];
    p2[i] = source[4 * i + 2];
    if (p3) p3[i] = source[4 * i + 3];
  }
}

void split_rgb555(const std::uint8_t* source, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                  std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The word is little-endian, and its top bit is ignored.
    const unsigned w = source[2 * i] | source[2 * i + 1] << 8;
    const unsigned f0 = w & 0x1F, f1 = (w >> 5) & 0x1F, f2 = (w >> 10) & 0x1F;
    // Repeating the top three bits at the bottom spreads 0..31 over the full 0..255: 31 gives 248
    // | 7 = 255, 16 gives 128 | 4 = 132.
    p0[i] = static_cast<std::uint8_t>(f0 << 3 | f0 >> 2);
    p1[i] = static_cast<std::uint8_t>(f1 << 3 | f1 >> 2);
    p2[i] = static_cast<std::uint8_t>(f2 << 3 | f2 >> 2);
  }
}

namespace {

inline std::uint8_t clamp_byte(int x) {
  return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// Writes the low four lanes as bytes and ignores the upper ones; memcpy lets p have any alignment.
inline void store4(std::uint8_t* p, __m128i x) {
  const int v = _mm_cvtsi128_si32(_mm_packus_epi16(x, x));
  std::memcpy(p, &v, 4);
}

}  // namespace

// Each four source bytes U Y V Y describe two pixels that share U and V. An odd n still reads the
// V of its last pair, so the source must hold that whole group.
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
    // The upper halves become U0 U0 U1 U1 and V0 V0 V1 V1; unpackhi below moves them down to line
    // up with the four Y lanes.
    const __m128i uu = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i vv = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 3, 1, 1));
    // Only the low four lanes are luma; the products made from U and V above them are dropped by
    // store4. Luma spans -1200 to 17925, inside a signed lane.
    const __m128i y = _mm_mullo_epi16(_mm_sub_epi16(t, _mm_set1_epi16(16)), _mm_set1_epi16(75));
    const __m128i u = _mm_sub_epi16(_mm_unpackhi_epi64(uu, uu), _mm_set1_epi16(128));
    const __m128i v = _mm_sub_epi16(_mm_unpackhi_epi64(vv, vv), _mm_set1_epi16(128));
    // The blue sum reaches 34308, beyond a signed lane: the saturating add keeps it above the
    // clamp, as the exact sum would be.
    const __m128i b = _mm_adds_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(129)));
    // Green reaches at most 17925 + 3200 + 6656 = 27781 and red 17925 + 12954 = 30879, so neither
    // sum saturates.
    const __m128i g = _mm_subs_epi16(_mm_subs_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(25))),
                                     _mm_mullo_epi16(v, _mm_set1_epi16(52)));
    const __m128i r = _mm_adds_epi16(y, _mm_mullo_epi16(v, _mm_set1_epi16(102)));
    // The arithmetic shift floors; the pack clamps to 0..255.
    store4(blue + i, _mm_srai_epi16(b, 6));
    store4(green + i, _mm_srai_epi16(g, 6));
    store4(red + i, _mm_srai_epi16(r, 6));
  }
  for (; i < n; ++i) {
    // The same arithmetic in int for the last one to three pixels. Y 235 with U and V 128 gives
    // 16425 >> 6 = 256, clamped to 255.
    const int y = 75 * (source[2 * i + 1] - 16);
    // i / 2 selects the pair: pixel 5 takes U from byte 8, V from byte 10 and Y from byte 11.
    const int u = source[4 * (i / 2)] - 128;
    const int v = source[4 * (i / 2) + 2] - 128;
    blue[i] = clamp_byte((y + 129 * u) >> 6);
    green[i] = clamp_byte((y - 25 * u - 52 * v) >> 6);
    red[i] = clamp_byte((y + 102 * v) >> 6);
  }
}

}  // namespace img

// The 8-bit blend kernels with AVX2 groups: thirty-two samples per step in two registers of
// sixteen 16-bit lanes (four groups of eight), then sixteen, then a lone group of eight; the
// lane arithmetic is the SSE2 one, so every byte equals the SSE2 kernels'. Built with -mavx2
// and run only where the processor has it.
#include <immintrin.h>

#include "foundation/row_kernel_set.h"

namespace img::detail {
namespace {

namespace g {

namespace l {
using reg = __m256i;
inline reg set1(int k) { return _mm256_set1_epi16(static_cast<short>(k)); }
inline reg add(reg a, reg b) { return _mm256_add_epi16(a, b); }
inline reg sub(reg a, reg b) { return _mm256_sub_epi16(a, b); }
inline reg mullo(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
template <int bits>
inline reg srli(reg a) {
  return _mm256_srli_epi16(a, bits);
}
inline reg min(reg a, reg b) { return _mm256_min_epi16(a, b); }
inline reg max(reg a, reg b) { return _mm256_max_epi16(a, b); }
inline reg bit_xor(reg a, reg b) { return _mm256_xor_si256(a, b); }
}  // namespace l

struct v {
  __m256i lo, hi;
};

// The byte unpacks and the pack both work within each 128-bit half, so they undo each other:
// lo holds bytes 0-7 and 16-23, hi bytes 8-15 and 24-31.
struct io32 {
  static v load(const uint8_t* p) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return {_mm256_unpacklo_epi8(x, _mm256_setzero_si256()),
            _mm256_unpackhi_epi8(x, _mm256_setzero_si256())};
  }
  static void store(uint8_t* p, v x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(x.lo, x.hi));
  }
};

// Sixteen samples in lo; hi is idle.
struct io16 {
  static v load(const uint8_t* p) {
    return {_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm256_setzero_si256()};
  }
  static void store(uint8_t* p, v x) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(p),
        _mm_packus_epi16(_mm256_castsi256_si128(x.lo), _mm256_extracti128_si256(x.lo, 1)));
  }
};

// Eight samples in the low lanes of lo.
struct io8 {
  static v load(const uint8_t* p) {
    return {_mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
            _mm256_setzero_si256()};
  }
  static void store(uint8_t* p, v x) {
    const __m128i low = _mm256_castsi256_si128(x.lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, low));
  }
};

}  // namespace g

// Whole groups of eight through the group body, widest first; the rest through the tail body.
template <class Group, class Tail>
inline void run(size_t n, Group group, Tail tail) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) group(i, g::io32{});
  if (i + 16 <= n) {
    group(i, g::io16{});
    i += 16;
  }
  if (i + 8 <= n) {
    group(i, g::io8{});
    i += 8;
  }
  for (; i < n; ++i) tail(i);
}

#include "foundation/row_kernel_bodies.h"

}  // namespace

const row_kernel_set avx2_row_kernels = {VKR_BLEND_KERNELS(VKR_KERNEL_ADDRESS)};

}  // namespace img::detail

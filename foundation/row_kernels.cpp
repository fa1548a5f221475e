// 8-bit pixel row kernels: groups of eight in 16-bit lanes (SSE2 here, AVX2 in its own file,
// chosen once by the processor), table arithmetic for the tail; copies, fills and inversion.
#include "foundation/row_kernels.h"

#include <emmintrin.h>

#include <atomic>
#include <cstring>

#include "foundation/cpu_paths.h"
#include "foundation/row_kernel_set.h"

namespace img {
namespace {

// Filled at compile time and indexed by x * 256 + y, so the first factor picks a block of 256
// entries. The largest product, 255 * 255 = 65025, fits an unsigned easily. Division by 255 rounds
// down: 200 * 200 = 40000 gives 156. With y = 255 the entry is x itself, so full weight is exact
// here, which the group arithmetic does not promise.
constexpr std::array<uint8_t, 65536> make_product_table() {
  std::array<uint8_t, 65536> t{};
  for (unsigned x = 0; x < 256; ++x)
    for (unsigned y = 0; y < 256; ++y) t[x * 256 + y] = static_cast<uint8_t>(x * y / 255);
  return t;
}

// Two bytes add up to at most 510, so 512 entries let a sum of two samples be clamped by one
// lookup without a range check. 255 stays 255 and 256 already maps to 255.
constexpr std::array<uint8_t, 512> make_saturation_table() {
  std::array<uint8_t, 512> t{};
  for (unsigned z = 0; z < 512; ++z) t[z] = static_cast<uint8_t>(z < 256 ? z : 255);
  return t;
}

}  // namespace

// Constant-initialised: ready before any dynamic initialiser or thread can read them.
constinit const std::array<uint8_t, 65536> product_table = make_product_table();
constinit const std::array<uint8_t, 512> saturation_table = make_saturation_table();

namespace detail {
namespace {

// SSE2: sixteen samples per step as two groups of eight, a lone group of eight loaded and
// stored alone.
namespace g {

namespace l {
using reg = __m128i;
// The narrowing to short keeps the low 16 bits, so byte constants and 256 arrive unchanged in all
// eight lanes.
inline reg set1(int k) { return _mm_set1_epi16(static_cast<short>(k)); }
inline reg add(reg a, reg b) { return _mm_add_epi16(a, b); }
inline reg sub(reg a, reg b) { return _mm_sub_epi16(a, b); }
// Keeps the low 16 bits of each product. A byte times a weight of at most 256 fits: 255 * 256 =
// 65280. Such a lane reads as negative when taken as signed, so it has to be shifted down before
// min, max or a store sees it.
inline reg mullo(reg a, reg b) { return _mm_mullo_epi16(a, b); }
template <int bits>
inline reg srli(reg a) {
  // The shift is logical and brings in zeros. An arithmetic shift would turn 65280 into a negative
  // lane instead of 255.
  return _mm_srli_epi16(a, bits);
}
// SSE2 has only the signed 16-bit minimum and maximum. They order lanes correctly up to 32767,
// which covers samples and sums of samples but not unshifted products.
inline reg min(reg a, reg b) { return _mm_min_epi16(a, b); }
inline reg max(reg a, reg b) { return _mm_max_epi16(a, b); }
inline reg bit_xor(reg a, reg b) { return _mm_xor_si128(a, b); }
}  // namespace l

// Sixteen samples widened to 16 bits, the first eight in lo and the next eight in hi.
struct v {
  __m128i lo, hi;
};

struct io16 {
  static v load(const uint8_t* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Interleaving with zero bytes widens each sample without sign, so 200 stays 200 and is not
    // read as -56.
    return {_mm_unpacklo_epi8(x, _mm_setzero_si128()), _mm_unpackhi_epi8(x, _mm_setzero_si128())};
  }
  static void store(uint8_t* p, v x) {
    // The pack also clamps: a lane of 300 is stored as 255. It reads lanes as signed, so one of
    // 32768 or more would be stored as 0; results must be back in the low range by now.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x.lo, x.hi));
  }
};

// The upper lanes are idle.
struct io8 {
  static v load(const uint8_t* p) {
    // Loads exactly eight bytes, so a row ending right after this group is not read past its end.
    return {_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128()),
            _mm_setzero_si128()};
  }
  static void store(uint8_t* p, v x) {
    // Only the low eight bytes are written. The second pack operand merely fills the half that is
    // dropped, so lo is passed again.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x.lo, x.lo));
  }
};

}  // namespace g

// Runs the group body over whole groups of eight and the tail body over the rest.
template <class Group, class Tail>
inline void run(size_t n, Group group, Tail tail) {
  size_t i = 0;
  // The loader type is passed as an argument, so one generic group body is compiled for both
  // widths. With n = 41 the groups start at 0 and 16, the lone group at 32, and the tail handles
  // sample 40.
  for (; i + 16 <= n; i += 16) group(i, g::io16{});
  // Fewer than sixteen samples remain, so there is at most one more group of eight. Leaving it to
  // the tail would change bytes, because table arithmetic can give other results than the lanes.
  if (i + 8 <= n) {
    group(i, g::io8{});
    i += 8;
  }
  // At most seven samples. The tail starts at n / 8 * 8 whatever the width of the groups before
  // it, which is what lets both instruction sets give equal bytes.
  for (; i < n; ++i) tail(i);
}

#include "foundation/row_kernel_bodies.h"

}  // namespace

// The names resolve to the bodies included above, and the shared list keeps them in the order of
// the struct members. A kernel without a body here would resolve to the public function of the
// same name, whose table entry would then call itself without end.
const row_kernel_set sse2_row_kernels = {VKR_BLEND_KERNELS(VKR_KERNEL_ADDRESS)};

}  // namespace detail

namespace {

// Any path other than avx2 falls back to SSE2. This only picks an address; whether the processor
// can run the set must be settled before.
const detail::row_kernel_set* set_of(kernel_path path) {
  return path == kernel_path::avx2 ? &detail::avx2_row_kernels : &detail::sse2_row_kernels;
}

// A function-local static is set up on the first call, under the language's own locking, so a
// blend may be called even from another file's static initialiser. The processor is asked once;
// later changes come through select_kernel_path.
std::atomic<const detail::row_kernel_set*>& active_set() {
  static std::atomic<const detail::row_kernel_set*> set{
      set_of(detail::may_use_avx2() ? kernel_path::avx2 : kernel_path::sse2)};
  return set;
}

inline const detail::row_kernel_set& kernels() {
  // Relaxed order is enough because the pointer leads to constant tables and publishes no other
  // data. The pointer is loaded once per public call, so one row is not split between two sets.
  return *active_set().load(std::memory_order_relaxed);
}

}  // namespace

kernel_path active_kernel_path() {
  // The sets hold different functions, so comparing a single member tells which table is active.
  return kernels().row_add == detail::avx2_row_kernels.row_add ? kernel_path::avx2
                                                               : kernel_path::sse2;
}

bool select_kernel_path(kernel_path path) {
  // Feature data must be initialised before it is queried if this runs ahead of the program's
  // constructors; repeating the call does no harm.
  __builtin_cpu_init();
  // Asks the processor directly, not may_use_avx2, so a caller can pick AVX2 even where the
  // default choice was SSE2. The return comes before the store, so the active set stays as it was.
  if (path == kernel_path::avx2 && !__builtin_cpu_supports("avx2")) return false;
  active_set().store(set_of(path), std::memory_order_relaxed);
  return true;
}

// The public blends share this pattern: fetch the active table, then pass the arguments on
// unchanged. A new kernel needs an entry in the list, a body and a forwarder like this one.
void row_add(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_add(a, b, out, n);
}

void row_add_constant(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  kernels().row_add_constant(a, k, out, n);
}

void row_add_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* out, size_t n) {
  kernels().row_add_scaled(a, b, k, out, n);
}

void row_scale(const uint8_t* a, uint8_t k, uint8_t* out, size_t n) {
  kernels().row_scale(a, k, out, n);
}

void row_multiply(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_multiply(a, b, out, n);
}

void row_multiply_inverse(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_multiply_inverse(a, b, out, n);
}

void row_multiply_inverses(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_multiply_inverses(a, b, out, n);
}

void row_screen(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_screen(a, b, out, n);
}

// k is the weight of s: 0 keeps d, while 255 reaches s exactly in a group but may stop one short
// in the tail.
void row_lerp(const uint8_t* s, uint8_t k, const uint8_t* d, uint8_t* out, size_t n) {
  kernels().row_lerp(s, k, d, out, n);
}

void row_lerp_weighted(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t* out,
                       size_t n) {
  kernels().row_lerp_weighted(s, w, d, out, n);
}

void row_lerp_weighted_scaled(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t k,
                              uint8_t* out, size_t n) {
  kernels().row_lerp_weighted_scaled(s, w, d, k, out, n);
}

// With k = 0 the result is the plain product of d and 255 - w, which can round differently from
// the general interpolation.
void row_lerp_to_constant(uint8_t k, const uint8_t* w, const uint8_t* d, uint8_t* out, size_t n) {
  kernels().row_lerp_to_constant(k, w, d, out, n);
}

void row_lerp_to_constant_scaled(uint8_t k1, const uint8_t* w, const uint8_t* d, uint8_t k2,
                                 uint8_t* out, size_t n) {
  kernels().row_lerp_to_constant_scaled(k1, w, d, k2, out, n);
}

void row_lerp_to_constant_inverse(const uint8_t* d, const uint8_t* w, uint8_t k1, uint8_t k2,
                                  uint8_t* out, size_t n) {
  kernels().row_lerp_to_constant_inverse(d, w, k1, k2, out, n);
}

void row_lerp_from_constant(const uint8_t* s, const uint8_t* w, uint8_t k, uint8_t* out, size_t n) {
  kernels().row_lerp_from_constant(s, w, k, out, n);
}

void row_over_premultiplied(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t* out,
                            size_t n) {
  kernels().row_over_premultiplied(c, a, d, out, n);
}

void row_over_scaled(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t k1, uint8_t k2,
                     uint8_t* out, size_t n) {
  kernels().row_over_scaled(c, a, d, k1, k2, out, n);
}

// d is both input and output: the product of s and a is added to d weighted by 255 minus that same
// product.
void row_over(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  kernels().row_over(s, a, d, n);
}

void row_over_opacity(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_over_opacity(s, a, k, d, n);
}

void row_over_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  kernels().row_over_min(a, b, d, n);
}

void row_over_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_over_min_scaled(a, b, k, d, n);
}

// Here min(s, a) is added, but d is weighted by 255 - a, unlike row_over_min, which uses the
// minimum for both.
void row_over_clamped(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  kernels().row_over_clamped(s, a, d, n);
}

void row_over_clamped_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_over_clamped_scaled(s, a, k, d, n);
}

void row_constant_over(uint8_t k1, uint8_t k2, const uint8_t* a, uint8_t* out, size_t n) {
  kernels().row_constant_over(k1, k2, a, out, n);
}

void row_add_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  kernels().row_add_weighted(a, b, d, n);
}

void row_add_weighted_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_add_weighted_scaled(a, b, k, d, n);
}

void row_add_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  kernels().row_add_min(a, b, d, n);
}

void row_add_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_add_min_scaled(a, b, k, d, n);
}

void row_multiply_blend_opaque(const uint8_t* s, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_multiply_blend_opaque(s, k, d, n);
}

void row_multiply_blend(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n) {
  kernels().row_multiply_blend(s, a, d, n);
}

void row_multiply_blend_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                               size_t n) {
  kernels().row_multiply_blend_scaled(s, a, k, d, n);
}

void row_multiply_premultiplied(const uint8_t* c, const uint8_t* a, uint8_t* d, size_t n) {
  kernels().row_multiply_premultiplied(c, a, d, n);
}

void row_multiply_premultiplied_scaled(const uint8_t* c, const uint8_t* a, uint8_t k, uint8_t* d,
                                       size_t n) {
  kernels().row_multiply_premultiplied_scaled(c, a, k, d, n);
}

void row_difference(const uint8_t* a, uint8_t* d, size_t n) { kernels().row_difference(a, d, n); }

void row_difference_scaled(const uint8_t* a, uint8_t k, uint8_t* d, size_t n) {
  kernels().row_difference_scaled(a, k, d, n);
}

void row_difference_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  kernels().row_difference_weighted(a, b, d, n);
}

void row_difference_weighted_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                                    size_t n) {
  kernels().row_difference_weighted_scaled(s, a, k, d, n);
}

void row_difference_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n) {
  kernels().row_difference_min(a, b, d, n);
}

void row_difference_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d,
                               size_t n) {
  kernels().row_difference_min_scaled(a, b, k, d, n);
}

void row_max(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
  kernels().row_max(a, b, out, n);
}

namespace {

// Bytes until the destination is 16-byte aligned, then 16 bytes per store, then the rest.
// The block body gets the source block (loaded unaligned) and returns the block to store.
template <bool streaming, class Block, class Byte>
inline void run_aligned(const uint8_t* src, uint8_t* dst, size_t n, Block block, Byte byte) {
  size_t i = 0;
  // Bytes up to the next 16-byte boundary: an address ending in 5 gives 11, an aligned one gives
  // 16 & 15 = 0.
  const size_t head = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
  // The row may end before the boundary, hence the test against n. A null source stands for zero
  // bytes, so fills need no source row.
  for (; i < head && i < n; ++i) dst[i] = byte(src ? src[i] : 0);
  for (; i + 16 <= n; i += 16) {
    // Loading the block before storing it at the same index lets source and destination be the
    // same row.
    const __m128i x =
        src ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)) : _mm_setzero_si128();
    // Both stores require the alignment reached above and would fault on an unaligned address.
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

// Below this many bytes ordinary stores are faster: the destination of one row stays in
// the cache anyway, and the fence after streaming stores costs more than the row (a 4 KiB row
// took 4.4 times memcpy). From about 4 MiB the two run level and streaming keeps the caches of
// the other workers.
constexpr size_t streaming_min_bytes = size_t(4) << 20;

void row_copy(const uint8_t* source, uint8_t* destination, size_t n) {
  // A run of exactly the threshold already streams.
  if (n < streaming_min_bytes) {
    std::memmove(destination, source, n);
    return;
  }
  run_aligned<true>(
      source, destination, n, [](__m128i x) { return x; }, [](uint8_t b) { return b; });
}

void row_fill(uint8_t value, uint8_t* destination, size_t n) {
  if (n < streaming_min_bytes) {
    std::memset(destination, value, n);
    return;
  }
  // The cast only reinterprets the bits, so 255 becomes -1 and still fills every byte with ones.
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  // Both bodies ignore their argument and return the value; the null source means nothing is read.
  run_aligned<true>(
      nullptr, destination, n, [&](__m128i) { return v; }, [&](uint8_t) { return value; });
}

void row_invert(const uint8_t* source, uint8_t* out, size_t n) {
  // Flipping all bits of a byte equals 255 minus it, 200 giving 55. Block and byte bodies
  // therefore agree exactly, and the varying head length cannot change the output.
  const __m128i ones = _mm_set1_epi8(-1);
  run_aligned<false>(
      source, out, n, [&](__m128i x) { return _mm_xor_si128(x, ones); },
      [](uint8_t b) { return static_cast<uint8_t>(255 - b); });
}

// Streams at every length, without the size test of row_copy, so the caller decides when bypassing
// the cache pays.
void row_invert_streaming(const uint8_t* source, uint8_t* out, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  run_aligned<true>(
      source, out, n, [&](__m128i x) { return _mm_xor_si128(x, ones); },
      [](uint8_t b) { return static_cast<uint8_t>(255 - b); });
}

}  // namespace img

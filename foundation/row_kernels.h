// 8-bit pixel row kernels: blends, arithmetic, copies, fills and inversion over runs of bytes.
// Runs of eight samples use 16-bit lane arithmetic, the rest the product and saturation tables;
// the two may differ by a step or two, and callers rely on both exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace img {

using std::size_t;
using std::uint8_t;

// M[x * 256 + y] = floor(x * y / 255).
extern const std::array<uint8_t, 65536> product_table;
// S[z] = min(z, 255) for z in 0..511.
extern const std::array<uint8_t, 512> saturation_table;

// The instruction set of the blend kernels' groups: AVX2 where the processor has it (or SSE2
// when the environment variable VKR_KERNEL_PATH is "sse2"), else SSE2. Both give the same bytes.
enum class kernel_path { sse2, avx2 };
kernel_path active_kernel_path();
// Runs the blend kernels on the given set from now on; false, changing nothing, where the
// processor lacks it. For tests and benchmarks, while no kernel runs.
bool select_kernel_path(kernel_path path);

// Rows are read and written at the same index; an out row may be one of the input rows.
void row_add(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void row_add_constant(const uint8_t* a, uint8_t k, uint8_t* out, size_t n);
void row_add_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* out, size_t n);
void row_scale(const uint8_t* a, uint8_t k, uint8_t* out, size_t n);
void row_multiply(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void row_multiply_inverse(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void row_multiply_inverses(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void row_screen(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void row_lerp(const uint8_t* s, uint8_t k, const uint8_t* d, uint8_t* out, size_t n);
void row_lerp_weighted(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t* out,
                       size_t n);
void row_lerp_weighted_scaled(const uint8_t* s, const uint8_t* w, const uint8_t* d, uint8_t k,
                              uint8_t* out, size_t n);
void row_lerp_to_constant(uint8_t k, const uint8_t* w, const uint8_t* d, uint8_t* out, size_t n);
void row_lerp_to_constant_scaled(uint8_t k1, const uint8_t* w, const uint8_t* d, uint8_t k2,
                                 uint8_t* out, size_t n);
void row_lerp_to_constant_inverse(const uint8_t* d, const uint8_t* w, uint8_t k1, uint8_t k2,
                                  uint8_t* out, size_t n);
void row_lerp_from_constant(const uint8_t* s, const uint8_t* w, uint8_t k, uint8_t* out, size_t n);
void row_over_premultiplied(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t* out,
                            size_t n);
void row_over_scaled(const uint8_t* c, const uint8_t* a, const uint8_t* d, uint8_t k1, uint8_t k2,
                     uint8_t* out, size_t n);
void row_over(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n);
void row_over_opacity(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n);
void row_over_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n);
void row_over_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n);
void row_over_clamped(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n);
void row_over_clamped_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n);
void row_constant_over(uint8_t k1, uint8_t k2, const uint8_t* a, uint8_t* out, size_t n);
void row_add_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n);
void row_add_weighted_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n);
void row_add_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n);
void row_add_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n);
void row_multiply_blend_opaque(const uint8_t* s, uint8_t k, uint8_t* d, size_t n);
void row_multiply_blend(const uint8_t* s, const uint8_t* a, uint8_t* d, size_t n);
void row_multiply_blend_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d, size_t n);
void row_multiply_premultiplied(const uint8_t* c, const uint8_t* a, uint8_t* d, size_t n);
void row_multiply_premultiplied_scaled(const uint8_t* c, const uint8_t* a, uint8_t k, uint8_t* d,
                                       size_t n);
void row_difference(const uint8_t* a, uint8_t* d, size_t n);
void row_difference_scaled(const uint8_t* a, uint8_t k, uint8_t* d, size_t n);
void row_difference_weighted(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n);
void row_difference_weighted_scaled(const uint8_t* s, const uint8_t* a, uint8_t k, uint8_t* d,
                                    size_t n);
void row_difference_min(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t n);
void row_difference_min_scaled(const uint8_t* a, const uint8_t* b, uint8_t k, uint8_t* d, size_t n);
void row_max(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);

// Copies and fills of large runs bypass the cache (streaming stores); the destination need not
// be aligned.
void row_copy(const uint8_t* source, uint8_t* destination, size_t n);
void row_fill(uint8_t value, uint8_t* destination, size_t n);
void row_invert(const uint8_t* source, uint8_t* out, size_t n);
void row_invert_streaming(const uint8_t* source, uint8_t* out, size_t n);

}  // namespace img

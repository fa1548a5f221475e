// The 8-bit blend kernels of one instruction set as a table, so that the public entry points
// can run the widest set the processor has.
#pragma once

#include "foundation/row_kernels.h"

namespace img::detail {

// Every blend kernel of row_kernels.h, in declaration order.
#define VKR_BLEND_KERNELS(X)           \
  X(row_add)                           \
  X(row_add_constant)                  \
  X(row_add_scaled)                    \
  X(row_scale)                         \
  X(row_multiply)                      \
  X(row_multiply_inverse)              \
  X(row_multiply_inverses)             \
  X(row_screen)                        \
  X(row_lerp)                          \
  X(row_lerp_weighted)                 \
  X(row_lerp_weighted_scaled)          \
  X(row_lerp_to_constant)              \
  X(row_lerp_to_constant_scaled)       \
  X(row_lerp_to_constant_inverse)      \
  X(row_lerp_from_constant)            \
  X(row_over_premultiplied)            \
  X(row_over_scaled)                   \
  X(row_over)                          \
  X(row_over_opacity)                  \
  X(row_over_min)                      \
  X(row_over_min_scaled)               \
  X(row_over_clamped)                  \
  X(row_over_clamped_scaled)           \
  X(row_constant_over)                 \
  X(row_add_weighted)                  \
  X(row_add_weighted_scaled)           \
  X(row_add_min)                       \
  X(row_add_min_scaled)                \
  X(row_multiply_blend_opaque)         \
  X(row_multiply_blend)                \
  X(row_multiply_blend_scaled)         \
  X(row_multiply_premultiplied)        \
  X(row_multiply_premultiplied_scaled) \
  X(row_difference)                    \
  X(row_difference_scaled)             \
  X(row_difference_weighted)           \
  X(row_difference_weighted_scaled)    \
  X(row_difference_min)                \
  X(row_difference_min_scaled)         \
  X(row_max)

struct row_kernel_set {
#define VKR_KERNEL_MEMBER(name) decltype(&img::name) name;
  VKR_BLEND_KERNELS(VKR_KERNEL_MEMBER)
#undef VKR_KERNEL_MEMBER
};

// The addresses of the kernels named in an instruction set's own file, as a table.
#define VKR_KERNEL_ADDRESS(name) &name,

extern const row_kernel_set sse2_row_kernels;
// Built with AVX2 instructions; only to be run where the processor has them.
extern const row_kernel_set avx2_row_kernels;

}  // namespace img::detail

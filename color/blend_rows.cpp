// Row operations of the compositing engine: each is one kernel call per plane over the run,
// colour planes 0, 1, 2 first, then the destination alpha.
#include "color/blend_rows.h"

#include "foundation/row_kernels.h"

namespace img {
namespace detail {
namespace {

using u8 = std::uint8_t;
using std::size_t;

// Runs f(source plane, destination plane) over every destination colour plane.
template <class F>
inline void each_plane(const blend_planes& b, size_t si, size_t di, F f) {
  for (int p = 0; p < b.dst_count; ++p) f(b.src[p] + si, b.dst[p] + di);
}

// Destination alpha of the normal blend: A = sat(a + mul(A, 255 - a)).
inline void alpha_over(const blend_planes& b, size_t si, size_t di, size_t n) {
  if (b.dst_alpha)
    row_over_premultiplied(b.src_alpha + si, b.src_alpha + si, b.dst_alpha + di, b.dst_alpha + di,
                           n);
}

// A = sat(mul(k, a) + mul(A, 255 - mul(k, a))).
inline void alpha_over_scaled(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  if (b.dst_alpha)
    row_over_scaled(b.src_alpha + si, b.src_alpha + si, b.dst_alpha + di, k, k, b.dst_alpha + di,
                    n);
}

// Normal blend.

void normal_ignore(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_copy(s, d, n); });
  if (b.dst_alpha) row_fill(255, b.dst_alpha + di, n);
}

void normal_ignore_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_lerp(s, k, d, d, n); });
  if (b.dst_alpha) row_constant_over(k, k, b.dst_alpha + di, b.dst_alpha + di, n);
}

void normal_normal(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_lerp_weighted(s, a, d, d, n); });
  alpha_over(b, si, di, n);
}

void normal_normal_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_lerp_weighted_scaled(s, a, d, k, d, n); });
  alpha_over_scaled(b, si, di, n, k);
}

void normal_pm(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_over_premultiplied(s, a, d, d, n); });
  alpha_over(b, si, di, n);
}

void normal_pm_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_over_scaled(s, a, d, k, k, d, n); });
  alpha_over_scaled(b, si, di, n, k);
}

void normal_pm2(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_over_clamped(s, a, d, n); });
  alpha_over(b, si, di, n);
}

void normal_pm2_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_over_clamped_scaled(s, a, k, d, n); });
  alpha_over_scaled(b, si, di, n, k);
}

// A grey source without alpha drawn onto a colour destination is white light whose value is
// its own premultiplied alpha.
void normal_grey_over(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  const u8* g = b.src[0] + si;
  each_plane(b, si, di, [&](const u8*, u8* d) { row_over_premultiplied(g, g, d, d, n); });
  if (b.dst_alpha) row_over_premultiplied(g, g, b.dst_alpha + di, b.dst_alpha + di, n);
}

// The alpha-using kinds other than normal: one in-place kernel d = f(s, a, d) per plane, the
// reduced-opacity form with the weight k.
using alpha_kernel = void (*)(const u8*, const u8*, u8*, size_t);
using alpha_kernel_k = void (*)(const u8*, const u8*, u8, u8*, size_t);

template <alpha_kernel f>
void with_alpha(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { f(s, a, d, n); });
}

template <alpha_kernel_k f>
void with_alpha_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  const u8* a = b.src_alpha + si;
  each_plane(b, si, di, [&](const u8* s, u8* d) { f(s, a, k, d, n); });
}

// Add blend.

void add_ignore(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_add(s, d, d, n); });
}

void add_ignore_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_add_scaled(s, d, k, d, n); });
}

// Multiply blend.

void multiply_ignore(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_multiply(s, d, d, n); });
}

void multiply_ignore_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_multiply_blend_opaque(s, k, d, n); });
}

// Screen blend.

void screen_ignore(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_screen(s, d, d, n); });
}

// The source is its own coverage: m = mul(k, s), d = sat(m + mul(d, 255 - m)).
void screen_ignore_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_over_scaled(s, s, d, k, k, d, n); });
}

// Difference blend.

void difference_ignore(const blend_planes& b, size_t si, size_t di, size_t n, u8) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_difference(s, d, n); });
}

void difference_ignore_k(const blend_planes& b, size_t si, size_t di, size_t n, u8 k) {
  each_plane(b, si, di, [&](const u8* s, u8* d) { row_difference_scaled(s, k, d, n); });
}

// Row operation by blend kind and alpha type, full opacity and reduced opacity. Alpha type pm
// shares the ignore operation for add, screen and difference (premultiplied colour is simply
// added) and the pm2 operation for multiply.
constexpr plane_row_op full_ops[5][4] = {
    {normal_ignore, normal_normal, normal_pm, normal_pm2},
    {add_ignore, with_alpha<row_add_weighted>, add_ignore, with_alpha<row_add_min>},
    {multiply_ignore, with_alpha<row_multiply_blend>, with_alpha<row_multiply_premultiplied>,
     with_alpha<row_multiply_premultiplied>},
    {screen_ignore, with_alpha<row_over>, screen_ignore, with_alpha<row_over_min>},
    {difference_ignore, with_alpha<row_difference_weighted>, difference_ignore,
     with_alpha<row_difference_min>},
};

constexpr plane_row_op reduced_ops[5][4] = {
    {normal_ignore_k, normal_normal_k, normal_pm_k, normal_pm2_k},
    {add_ignore_k, with_alpha_k<row_add_weighted_scaled>, add_ignore_k,
     with_alpha_k<row_add_min_scaled>},
    {multiply_ignore_k, with_alpha_k<row_multiply_blend_scaled>,
     with_alpha_k<row_multiply_premultiplied_scaled>,
     with_alpha_k<row_multiply_premultiplied_scaled>},
    {screen_ignore_k, with_alpha_k<row_over_opacity>, screen_ignore_k,
     with_alpha_k<row_over_min_scaled>},
    {difference_ignore_k, with_alpha_k<row_difference_weighted_scaled>, difference_ignore_k,
     with_alpha_k<row_difference_min_scaled>},
};

// Full-opacity normal blend of alpha types normal and pm for a source without alpha.
plane_row_op normal_without_alpha(const blend_planes& b) {
  if (!b.src_colour && b.dst_count == 3) return normal_grey_over;
  return normal_ignore;
}

}  // namespace

blend_planes resolve_planes(const image& src, image& dst) {
  blend_planes b;
  b.src_colour = src.channels[1] != 0;
  const bool dst_colour = dst.channels[1] != 0;
  b.dst_count = dst_colour ? 3 : 1;
  for (int p = 0; p < 3; ++p) {
    b.src[p] = src.planes[b.src_colour ? p : 0].data();
    b.dst[p] = dst_colour || p == 0 ? dst.planes[p].data() : nullptr;
  }
  b.src_alpha = src.channels[3] != 0 ? src.planes[3].data() : nullptr;
  // A grey destination receives plane 0 only.
  b.dst_alpha = dst_colour && dst.channels[3] != 0 ? dst.planes[3].data() : nullptr;
  return b;
}

plane_row_op colour_operation(blend_type blend, alpha_type alpha, bool reduced,
                              const blend_planes& b) {
  const auto bi = static_cast<std::uint32_t>(blend);
  auto ai = static_cast<std::uint32_t>(alpha);
  if (bi > 4 || ai > 3) return nullptr;
  if (!b.src_alpha) {
    if (bi == 0 && !reduced && (ai == 1 || ai == 2)) return normal_without_alpha(b);
    ai = 0;
  }
  return reduced ? reduced_ops[bi][ai] : full_ops[bi][ai];
}

plane_row_op draw_operation(const blend_planes& b) {
  return colour_operation(blend_type::normal, alpha_type::pm, false, b);
}

}  // namespace detail

void draw_row(const image& src, std::size_t si, image& dst, std::size_t di, std::size_t n) {
  const detail::blend_planes b = detail::resolve_planes(src, dst);
  detail::draw_operation(b)(b, si, di, n, 0);
}

}  // namespace img

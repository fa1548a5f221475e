// The compositing engine: the dispatcher picks one colour and one depth row operation, and a
// single placement driver clips the placed source and walks its rows, along the source's span
// list or as a plain (parallel from 4096 pixels) row loop.
#include "color/composite.h"

#include <algorithm>
#include <cstdint>

#include "color/blend_rows.h"
#include "color/placement.h"
#include "foundation/row_kernels.h"

namespace img {
namespace {

using i64 = std::int64_t;

bool plane_holds(const image& im, int p) {
  return im.planes[p].size() >= static_cast<std::uint64_t>(im.width) * im.height;
}

// The planes that a colour pass reads or writes hold width x height bytes: colour planes by
// the letter at index 1, plane 3 when its letter is set.
bool colour_planes_hold(const image& im) {
  if (im.channels[0] == 0 || !plane_holds(im, 0)) return false;
  if (im.channels[1] != 0 && !(plane_holds(im, 1) && plane_holds(im, 2))) return false;
  return im.channels[3] == 0 || plane_holds(im, 3);
}

bool depth_plane_holds(const image& im) { return im.channels[4] != 0 && plane_holds(im, 4); }

void colour_pass(image& dst, const image& src, math::point2<int> position,
                 const std::optional<math::rect>& clip, detail::plane_row_op op,
                 const detail::blend_planes& planes, std::uint8_t k) {
  detail::for_each_run(dst, src, position, clip, 3, [&](i64 si, i64 di, i64 n) {
    op(planes, static_cast<std::size_t>(si), static_cast<std::size_t>(di),
       static_cast<std::size_t>(n), k);
  });
}

}  // namespace

void composite(image& dst, const image& src, math::point2<int> position, alpha_type alpha,
               blend_type blend, depth_blend_type depth, int opacity,
               const std::optional<math::rect>& clip) noexcept {
  if (colour_planes_hold(src) && colour_planes_hold(dst)) {
    // Opacity is a percentage from the layer record; out-of-range values are clamped so that
    // the weight stays within the product table. 100 keeps the full-opacity operations
    // (k would be 256).
    const bool reduced = opacity < 100;
    const int pct = std::max(opacity, 0);
    const auto k = static_cast<std::uint8_t>(reduced ? pct * 256 / 100 : 0);
    const detail::blend_planes planes = detail::resolve_planes(src, dst);
    if (const detail::plane_row_op op = detail::colour_operation(blend, alpha, reduced, planes))
      colour_pass(dst, src, position, clip, op, planes, k);
  }

  if (depth != depth_blend_type::replace && depth != depth_blend_type::combine) return;
  if (!depth_plane_holds(src) || !depth_plane_holds(dst)) return;
  const std::uint8_t* sz = src.planes[4].data();
  std::uint8_t* dz = dst.planes[4].data();
  if (depth == depth_blend_type::replace)
    detail::for_each_run(dst, src, position, clip, 3,
                         [&](i64 si, i64 di, i64 n) { row_copy(sz + si, dz + di, n); });
  else
    detail::for_each_run(dst, src, position, clip, 3,
                         [&](i64 si, i64 di, i64 n) { row_max(sz + si, dz + di, dz + di, n); });
}

}  // namespace img

namespace ui {

void draw_image(img::image& dst, const img::image& sprite, math::point2<int> position,
                const std::optional<math::rect>& clip) noexcept {
  if (!img::colour_planes_hold(sprite) || !img::colour_planes_hold(dst)) return;
  const img::detail::blend_planes planes = img::detail::resolve_planes(sprite, dst);
  img::colour_pass(dst, sprite, position, clip, img::detail::draw_operation(planes), planes, 0);
}

}  // namespace ui

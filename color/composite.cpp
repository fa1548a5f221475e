// The compositing engine: the dispatcher picks one colour and one depth row operation, and a
// single placement driver clips the placed source and walks its rows, along the source's span
// list or as a plain (parallel from 4096 pixels) row loop.
#include "color/composite.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "color/blend_rows.h"
#include "foundation/row_kernels.h"

namespace img {
namespace {

using i64 = std::int64_t;

// Areas below this many pixels are not worth waking the worker pool for.
constexpr i64 parallel_pixels = 4096;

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

// Places src on dst and calls row(source index, destination index, count) for every covered
// run. All coordinates are 64-bit so that extreme positions and spans cannot overflow.
template <class Row>
void for_each_run(const image& dst, const image& src, math::point2<int> position,
                  const std::optional<math::rect>& clip, Row row) {
  if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
  i64 left = 0, top = 0, right = dst.width, bottom = dst.height;
  if (clip) {
    left = std::max<i64>(clip->x0, 0);
    top = std::max<i64>(clip->y0, 0);
    right = std::min<i64>(clip->x1, dst.width);
    bottom = std::min<i64>(clip->y1, dst.height);
  }
  const i64 ox = i64{position.x} - src.center[0];
  const i64 oy = i64{position.y} - src.center[1];
  const i64 sw = src.width, dw = dst.width;
  if (ox >= right || oy >= bottom || ox + sw <= left || oy + src.height <= top) return;
  const i64 y0 = std::max(oy, top);
  const i64 y1 = std::min(bottom, oy + src.height);

  const auto& spans = src.spans[3];
  if (!spans.empty() && spans.size() == static_cast<std::size_t>(src.height)) {
    // Sprites: only the columns of each row's span, sequentially. Spans are cut to the
    // source's own width as well as to the clip.
    for (i64 y = y0; y < y1; ++y) {
      const i64 r = y - oy;
      const auto& span = spans[static_cast<std::size_t>(r)];
      const i64 first = std::max<i64>(span.first, 0);
      const i64 end = std::min<i64>(span.second, sw);
      const i64 x0 = std::max(left, ox + first);
      const i64 x1 = std::min(right, ox + end);
      if (x0 < x1) row(r * sw + (x0 - ox), y * dw + x0, x1 - x0);
    }
    return;
  }

  const i64 x0 = std::max(ox, left);
  const i64 x1 = std::min(right, ox + sw);
  if (x0 >= x1) return;
  const i64 n = x1 - x0;
  // A call from inside an enclosing parallel loop keeps its rows on its own worker.
  const bool parallel = (y1 - y0) * n >= parallel_pixels && !omp_in_parallel();
#pragma omp parallel for schedule(static) if (parallel)
  for (i64 y = y0; y < y1; ++y) row((y - oy) * sw + (x0 - ox), y * dw + x0, n);
}

void colour_pass(image& dst, const image& src, math::point2<int> position,
                 const std::optional<math::rect>& clip, detail::plane_row_op op,
                 const detail::blend_planes& planes, std::uint8_t k) {
  for_each_run(dst, src, position, clip, [&](i64 si, i64 di, i64 n) {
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
    for_each_run(dst, src, position, clip,
                 [&](i64 si, i64 di, i64 n) { row_copy(sz + si, dz + di, n); });
  else
    for_each_run(dst, src, position, clip,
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

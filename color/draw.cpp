// Rectangle fills and masked paints over the span painters, rows spread over the worker pool
// when the area is large enough to pay for it.
#include "color/draw.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "color/placement.h"

namespace ui {

void fill_rect(img::image& canvas, const math::rect& rect, const lib::color& color) {
  using i64 = std::int64_t;
  if (color.a == 0) return;
  if (rect.x0 >= canvas.width || rect.y0 >= canvas.height || rect.x1 <= 0 || rect.y1 <= 0) return;
  const i64 x0 = std::max(rect.x0, 0), x1 = std::min(rect.x1, canvas.width);
  const i64 y0 = std::max(rect.y0, 0), y1 = std::min(rect.y1, canvas.height);
  if (x0 >= x1 || y0 >= y1) return;
  const i64 n = x1 - x0, w = canvas.width;
  const auto fill_row = [&](i64 y) {
    img::fill_span(color, canvas, static_cast<std::size_t>(y * w + x0),
                   static_cast<std::size_t>(n));
  };
  // Small areas (the interface's lines and boxes) never enter a parallel region.
  if ((y1 - y0) * n < img::detail::parallel_pixels || omp_in_parallel()) {
    for (i64 y = y0; y < y1; ++y) fill_row(y);
    return;
  }
#pragma omp parallel for schedule(static)
  for (i64 y = y0; y < y1; ++y) fill_row(y);
}

void draw_mask(img::image& canvas, const img::image& mask, math::point2<int> point,
               const img::mask_paint& paint, const std::optional<math::rect>& clip) {
  if (paint.color.a == 0 || paint.plane < 0 || paint.plane > 7) return;
  img::detail::for_each_run(canvas, mask, point, clip, paint.plane,
                            [&](std::int64_t si, std::int64_t di, std::int64_t n) {
                              img::paint_span_masked(paint, mask, static_cast<std::size_t>(si),
                                                     canvas, static_cast<std::size_t>(di),
                                                     static_cast<std::size_t>(n));
                            });
}

}  // namespace ui

// Placing a sprite or mask on a picture: clips it and walks its covered runs, along the
// sprite's per-row spans or as a plain row loop that runs in parallel from 4096 pixels (a
// smaller picture stays on the calling thread).
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "color/geometry.h"
#include "foundation/image.h"
#include "platform/parallel.h"

namespace img::detail {

// Areas below this many pixels are not worth waking the worker pool for.
inline constexpr std::int64_t parallel_pixels = 4096;

// Places src on dst with src's centre point on position and calls row(source index,
// destination index, count) for every covered run inside clip (the whole of dst when
// absent). When src's span list of span_plane holds one pair per row, only those columns
// are visited, rows in order. All coordinates are 64-bit so that extreme positions and spans
// cannot overflow.
template <class Row>
void for_each_run(const image& dst, const image& src, math::point2<int> position,
                  const std::optional<math::rect>& clip, int span_plane, Row row) {
  using i64 = std::int64_t;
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

  const auto& spans = src.spans[static_cast<std::size_t>(std::clamp(span_plane, 0, 7))];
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
  // A call from inside an enclosing parallel loop keeps its rows on its own worker. A small
  // picture (a button) runs here without entering a parallel region at all: even a region of
  // one thread costs the runtime a team, and the interface draws hundreds of them a frame.
  if ((y1 - y0) * n < parallel_pixels || omp_in_parallel()) {
    for (i64 y = y0; y < y1; ++y) row((y - oy) * sw + (x0 - ox), y * dw + x0, n);
    return;
  }
  const int chunk = vkr::platform::frame_chunk_rows(n);
#pragma omp parallel for schedule(dynamic, chunk) num_threads(vkr::platform::frame_threads())
  for (i64 y = y0; y < y1; ++y) row((y - oy) * sw + (x0 - ox), y * dw + x0, n);
}

}  // namespace img::detail

// The hot spots of the timeline strip, in the order they are tested.
#include "timeline/hot_spot.h"

#include "shell/ui/drawing.h"

namespace vkr::timeline {

// Tests the small markers before the wide areas and returns at the first hit, so moving a test
// changes which part wins.
hot_spot find_hot_spot(const ruler_geometry& g, std::int32_t in, std::int32_t out, double current,
                       ui::point p) {
  const int y = g.centre.y;
  const int xc = g.ruler_left + int(nearest(current * g.pixels_per_frame));
  if (ui::contains(::rect_from_center({g.x_of(out), y}, 4, 17), p)) return hot_work_out;
  if (ui::contains(::rect_from_center({g.x_of(in), y}, 4, 17), p)) return hot_work_in;
  if (ui::contains(::rect_from_center({xc, y}, 4, 31), p)) return hot_cursor;
  if (ui::contains(::rect_from_center({g.frame_left - 5, y}, 5, 19), p)) return hot_start_handle;
  if (ui::contains(::rect_from_center({g.frame_right + 5, y}, 5, 19), p)) return hot_end_handle;
  // Spans the same rows as the 17-high work markers, y - 8 to y + 9, so tested before them it
  // would take their inner halves.
  if (ui::contains(math::rect{g.x_of(in), y - 8, g.x_of(out), y + 9}, p)) return hot_work_area;
  if (ui::contains(g.frame_rect(), p)) return hot_ruler;
  return hot_none;
}

}  // namespace vkr::timeline

// Which part of the timeline strip lies under the pointer.
#pragma once

#include "timeline/ruler.h"

namespace vkr::timeline {

enum hot_spot : int {
  hot_none = 0,
  hot_start_handle = 1,
  hot_work_in = 2,
  hot_cursor = 3,
  hot_work_area = 4,
  hot_work_out = 5,
  hot_end_handle = 6,
  hot_ruler = 7,
};

// in and out: the work area (out exclusive); current: the time cursor's frame. Where markers
// overlap the work-area end wins over its start, which wins over the time cursor.
hot_spot find_hot_spot(const ruler_geometry& g, std::int32_t in, std::int32_t out, double current,
                       ui::point p);

}  // namespace vkr::timeline

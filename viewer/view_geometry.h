// The mapping between composition pixels and viewer pixels that the composition, the overlays
// and the drags share: pan and zoom, the displayed mask size. Offsets saturate well inside
// int32, so that a huge pan or zoom still gives sums that cannot overflow.
#pragma once

#include <cstdint>

#include "color/geometry.h"

namespace vkr {

// Window offsets and displayed sizes stay within +-view_limit.
inline constexpr std::int32_t view_limit = 1 << 29;

// Rounded half away from zero and saturated to +-view_limit; not-a-number gives 0.
std::int32_t round_to_view(double v);

// Window offset from the viewer's centre of composition point p (relative to the
// composition's centre): the rounded pan and the point each scaled and rounded.
math::point2<int> image_to_view(math::point2<double> pan, double zoom_x, double zoom_y,
                                math::point2<int> p);

// The mask size scaled by the display scales when the mask follows pan and zoom.
math::point2<int> displayed_mask_size(math::point2<int> size, double zoom_x, double zoom_y,
                                      bool transforms);

// Truncated halves of w and h from the centre: {c.x - w/2, c.y - h/2, c.x + (w+1)/2, ...}.
math::rect centered_rect(math::point2<int> c, std::int64_t w, std::int64_t h);

}  // namespace vkr

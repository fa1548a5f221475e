// Scaled placement of layer pictures: plane resampling in 16.16 fixed point (nearest pixels
// for whole magnifications, quarter-pixel horizontal blends otherwise) and the scaled
// composite that places a picture by its centre.
#pragma once

#include <cstdint>

#include "color/blend_modes.h"
#include "color/geometry.h"
#include "foundation/image.h"

namespace vkr {

// A picture scale: nx / dx horizontally, ny / dy vertically (window pixels per source pixel).
struct scale_ratio {
  std::int32_t nx = 1, dx = 1, ny = 1, dy = 1;
};

// Fills out_w x out_h samples of dst (rows dst_stride apart) from the src plane of
// src_w x src_h, destination pixel (j, i) being pixel (offset_x + j, offset_y + i) of the
// scaled plane. Rows are never interpolated. Source indices are kept inside the plane.
void resample_plane(const std::uint8_t* src, std::int32_t src_w, std::int32_t src_h,
                    std::uint8_t* dst, std::int64_t dst_stride, std::int32_t out_w,
                    std::int32_t out_h, std::int32_t offset_x, std::int32_t offset_y, scale_ratio s,
                    bool flip_x, bool flip_y);

// Composites picture scaled by s with its scaled centre on position, inside clip. Unscaled
// and unflipped pictures go straight to the compositing engine; opaque normal-blend colour
// pictures are resampled straight into the target; the rest through a pooled scratch picture.
void composite_scaled(img::image& target, const img::image& picture, math::point2<int> position,
                      img::alpha_type alpha, img::blend_type blend, img::depth_blend_type depth,
                      int opacity, scale_ratio s, bool flip_x, bool flip_y, math::rect clip);

bool has_plane(const img::image& picture, int index);
math::rect intersect(math::rect a, math::rect b);
inline bool empty(const math::rect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

}  // namespace vkr

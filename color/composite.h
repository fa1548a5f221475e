// The compositing engine: blends one 8-bit planar image onto another in place, by blend kind,
// alpha type, depth mode and opacity, placed by its centre point and clipped to a rectangle.
#pragma once

#include <optional>

#include "color/blend_modes.h"
#include "color/geometry.h"
#include "foundation/image.h"

namespace img {

// Blends src onto dst with src's centre point on position. Only destination pixels inside
// clip (the whole destination when absent) and the placed source change. An opacity of 100
// or more blends at full strength, one of 0 or less with weight 0. A blend kind or alpha
// type out of range skips the colour pass, a depth mode out of range the depth pass. Images
// whose planes are shorter than width x height, and a plane-3 span list that does not hold
// exactly one pair per source row (then ignored), are handled without reading or writing
// outside the planes. Rows run in parallel from 4096 blended pixels on.
void composite(image& dst, const image& src, math::point2<int> position, alpha_type alpha,
               blend_type blend, depth_blend_type depth, int opacity,
               const std::optional<math::rect>& clip = std::nullopt) noexcept;

}  // namespace img

namespace ui {

// Draws an interface sprite: the colour pass of composite with blend normal, alpha type pm
// and full opacity.
void draw_image(img::image& dst, const img::image& sprite, math::point2<int> position,
                const std::optional<math::rect>& clip = std::nullopt) noexcept;

}  // namespace ui

// Drawing primitives of the interface and of generated pictures: a solid colour blended over
// a rectangle, and a colour painted through a one-channel coverage mask.
#pragma once

#include <optional>

#include "color/geometry.h"
#include "color/span_painters.h"
#include "foundation/color.h"
#include "foundation/image.h"

namespace ui {

// Blends the colour by its alpha over the rectangle, clipped to the canvas: alpha 255 sets the
// colour planes and the alpha plane (255), alpha 0 changes nothing. Planes past alpha (depth)
// are untouched. Rows run in parallel from 4096 pixels.
void fill_rect(img::image& canvas, const math::rect& rect, const lib::color& color);

// Paints the mask colour through the coverage of the mask's plane with the mask's centre
// point on point, inside the clip rectangle (the whole canvas when absent). A mask with one
// span per row of that plane paints only its spans, rows in order; otherwise rows run in
// parallel from 4096 pixels.
void draw_mask(img::image& canvas, const img::image& mask, math::point2<int> point,
               const img::mask_paint& paint, const std::optional<math::rect>& clip = std::nullopt);

}  // namespace ui

// Brush stamps and erasing through a coverage mask: the pixel work behind painting on the
// canvas layers. The state's brush operations build on these.
#pragma once

#include <cstdint>
#include <optional>

#include "color/geometry.h"
#include "foundation/image.h"

namespace vkr {

// The coverage (0..255) of a pixel at squared distance d2 from the centre of a brush of
// radius r; softness is a fraction 0..1. A hard brush (below 0.5) has a solid core and a
// smooth rim at least a pixel wide, a soft one falls off from the centre.
std::uint8_t brush_falloff(double d2, double r, double softness);

// Makes stamp the one-plane coverage mask ("L", 8 bits, size + 3 square, centre size / 2 + 1)
// of a brush of that diameter and softness percent whose disc centre lies qx, qy quarters of
// a pixel right of and below the centre pixel's top-left corner. A stamp already of that
// size is kept: callers empty it when the size or softness change.
void make_brush_stamp(img::image& stamp, std::int32_t size, std::int32_t softness, std::int32_t qx,
                      std::int32_t qy);

// Lowers the four planes (B, G, R, A) of the canvas by the mask's coverage, with the mask's
// centre at position, clipped to the canvas and to clip when given: each byte becomes
// byte x (255 - coverage) / 255. The coverage is the mask's fourth plane when it has one,
// else its first; a mask with a span per row of that fourth plane is erased along its
// spans only. A canvas without four full 8-bit planes is left alone.
void erase_with_mask(img::image& canvas, const img::image& mask, math::point2<int> position,
                     const std::optional<math::rect>& clip = std::nullopt);

}  // namespace vkr

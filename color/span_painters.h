// Span operations of the interface painters: a solid colour filled, multiplied or painted
// through a mask over one run of an 8-bit image's pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/color.h"
#include "foundation/image.h"

namespace img {

// A colour painted through the coverage of one plane of a mask image.
struct mask_paint {
  lib::color color;
  std::int32_t plane = 0;
};

// The colour planes 0, 1, 2 take the components b, g, r (a grey image plane 0 only, with b);
// the alpha plane is written when the image has one. A run that would pass the end of a
// plane, or a mask plane that is absent, changes nothing.

// Alpha 255 fills the run with the colour and alpha 255, alpha 0 changes nothing, any other
// alpha a blends: p = sat(mul(255 - a, p) + a * c / 255), A = sat(mul(255 - a, A) + a).
void fill_span(const lib::color& color, image& im, std::size_t start, std::size_t n);

// Each colour plane p becomes mul(c, p); alpha is neither used nor written.
void multiply_span(const lib::color& color, image& im, std::size_t start, std::size_t n);

// Moves each colour plane toward the colour by the mask's coverage m (times the colour's
// alpha below 255), and the alpha plane toward 255 by the same coverage.
void paint_span_masked(const mask_paint& paint, const image& mask, std::size_t mask_start,
                       image& dst, std::size_t start, std::size_t n);

}  // namespace img

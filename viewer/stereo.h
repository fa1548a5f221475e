// The combinations of the two eyes into the picture shown, and their byte-row kernels. Each
// changes a, the eye shown, in place from b, the other eye; pictures are planar 8-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace vkr {

// a.R from b's blue and green (0.3 and 0.7); a's green and blue stay.
void combine_anaglyph(img::image& a, const img::image& b);
// Rows parity, parity + 2, ... come from b.
void combine_interlaced(img::image& a, const img::image& b, int parity);
// Pixel (x, y) comes from b exactly when x + y + parity is even.
void combine_checkerboard(img::image& a, const img::image& b, int parity);
// a's blue and red moved toward its green, a.G the luminance of b.
void combine_anaglyph_green_magenta(img::image& a, const img::image& b);

// Copy the bytes at even (odd) offsets of src into dst and leave the others.
void copy_even_bytes(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
void copy_odd_bytes(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

}  // namespace vkr

// Colour-key matte rows: a layer's alpha from how far each pixel lies from a key colour.
#pragma once

#include <cstdint>

#include "foundation/color.h"

namespace img {

// alpha[i] = clamp(((|B - key b| + |G - key g| + |R - key r|) - threshold) * gain / 2, 0..255),
// the division truncating; values below 1 give 0. The layer keeps gain within 0..42 and
// threshold within 0..765, where the eight-pixel path gives exactly this formula.
void key_matte_row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                   std::uint8_t* alpha, std::int32_t width, const lib::color* key,
                   std::int32_t gain, std::int32_t threshold);
// The same value, kept only where it is below the alpha already there (a second key).
void key_matte_row_min(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                       std::uint8_t* alpha, std::int32_t width, const lib::color* key,
                       std::int32_t gain, std::int32_t threshold);

}  // namespace img

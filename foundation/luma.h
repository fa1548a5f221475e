// Luminance of 8-bit blue, green and red rows in integer weights that sum to 256:
// (19 B + 183 G + 54 R) >> 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

// Writes each pixel's luminance into all three rows.
void luma_to_grey_row(std::uint8_t* b, std::uint8_t* g, std::uint8_t* r, std::size_t n);
// Writes each pixel's luminance into out, which may be one of the three rows.
void luma_row(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
              std::uint8_t* out, std::size_t n);

}  // namespace img

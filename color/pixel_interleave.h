// Planar colour rows into packed 4-byte pixels, for outputs that take B, G, R, X memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

// Writes count pixels B, G, R, 255 into destination (4 x count bytes) from three rows.
void interleave_bgra_row(const std::uint8_t* blue, const std::uint8_t* green,
                         const std::uint8_t* red, std::uint8_t* destination, std::size_t count);

}  // namespace img

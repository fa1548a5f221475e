// Start-up tables of the viewer's alpha-source ranges and of the video output's conversion of
// premultiplied to straight colour. Constant-initialised, read-only, readable from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace img {

// Alpha by source value for the ranges 1 (shadows), 2 (midtones) and 3 (highlights); at every
// value the three sum to 255.
extern const std::array<std::uint8_t, 256> alpha_range_shadows_table;
extern const std::array<std::uint8_t, 256> alpha_range_midtones_table;
extern const std::array<std::uint8_t, 256> alpha_range_highlights_table;

// T[a] = 65280 / a (T[0] = 0): a straight colour byte is (c * T[a]) >> 8.
extern const std::array<std::int32_t, 256> alpha_reciprocal_table;

}  // namespace img

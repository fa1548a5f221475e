// Process-wide log-code tables of the 3-D table passes and the shared-memory source;
// built once on first use, read-only afterwards.
#pragma once

#include <cstdint>

namespace img {

// 256 entries: log code of an sRGB-encoded byte.
const std::int32_t* code_from_srgb_byte();
// 65536 entries: log code of a half-float bit pattern.
const std::int32_t* code_from_half();
// 16384 entries: log code of a 14-bit fixed value.
const std::uint16_t* code_from_fixed14();
// 1024 entries: linear value of a log code times 1023, rounded, limited to 0..1023.
const std::uint16_t* linear10_from_code();

// The complement base of the 3-D interpolation weights, 0x7fe0 (32736) in each of eight
// 16-bit lanes: a weight w in 0..32256 has the complement table3d_weight_one ^ w = 32736 - w.
alignas(16) inline constexpr std::uint16_t table3d_weight_one[8] = {0x7fe0, 0x7fe0, 0x7fe0, 0x7fe0,
                                                                    0x7fe0, 0x7fe0, 0x7fe0, 0x7fe0};

}  // namespace img

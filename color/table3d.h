// Helpers of the 3-D table passes (the passes themselves are members of img::transfer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

struct image;

// Copies plane sp of src (letter, depth, pixels) into plane dp of dst; a 16-bit plane
// arrives as bytes (0 below 0, 255 from 1, else x * 255.99). Nothing when sp has no letter.
void carry_plane(const image& src, int sp, image& dst, int dp);

// Interleaves three byte rows into 4-byte pixels p0, p1, p2, 255.
void row_planes_to_bgra(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2,
                        std::uint8_t* out, std::size_t count);

// One pixel through the 3-D table, as the passes compute it: log codes in (0..1023), three
// 14-bit fixed values out (red, green, blue). lattice holds 19652 values of at most 16383.
void interpolate_table3d(const std::uint16_t* lattice, int red_code, int green_code, int blue_code,
                         std::uint16_t out[3]);

// One row of native packed words of the shared-memory source into display bytes: each code is
// first replaced by linear10_from_code of it, then interpolated, then looked up in the float
// table (3 x 16384, blue block first) that the caller fetched before its row loop.
void interpolate_linear10_row(const std::uint16_t* lattice, const std::uint8_t* words,
                              std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red,
                              std::size_t count, const std::uint8_t* float_table);

}  // namespace img

// Conversion of decoded frames into the float working image through a transfer's linear
// tables: corrected linear light, neither encoded nor clamped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

struct image;
struct float_image;
class transfer;

// The sample-form paths of the float convert_with_transfer, without the hue/saturation pass.
void convert_packed(float_image& dst, const image& src, const transfer& t);
void convert_half(float_image& dst, const image& src, const transfer& t);
void convert_bytes(float_image& dst, const image& src, const transfer& t);
// Float plane c of dst = half plane c of src through channel c of a linear half table
// (3 x 65536 floats).
void convert_half_channel(float_image& dst, const image& src, int c, const float* table);

// Packed words to three float planes through a 3 x 1024 table (blue block first).
void unpack_packed_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                             std::size_t count, const float* table);
void unpack_packed_be_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                                std::size_t count, const float* table);

// One row through the 3-D table (lattice of 17^3 entries of four values) into corrected linear
// float planes: the interpolated 14-bit values of each pixel are looked up in table, the
// transfer's linear float table (3 x 16384, blue block first). Inputs: packed words
// (little-endian, or big-endian for "be"), three byte rows, or three rows of little-endian half
// bit patterns, each in the order red, green, blue.
void interp3d_packed_to_floats(const std::uint16_t* lattice, const std::uint8_t* words, float* red,
                               float* green, float* blue, std::size_t count, const float* table);
void interp3d_packed_be_to_floats(const std::uint16_t* lattice, const std::uint8_t* words,
                                  float* red, float* green, float* blue, std::size_t count,
                                  const float* table);
void interp3d_bytes_to_floats(const std::uint16_t* lattice, const std::uint8_t* red_in,
                              const std::uint8_t* green_in, const std::uint8_t* blue_in, float* red,
                              float* green, float* blue, std::size_t count, const float* table);
void interp3d_halves_to_floats(const std::uint16_t* lattice, const std::uint8_t* red_in,
                               const std::uint8_t* green_in, const std::uint8_t* blue_in,
                               float* red, float* green, float* blue, std::size_t count,
                               const float* table);

// Rows in parallel: every byte of a width x height plane becomes table[byte].
void rows_through_table_float(const std::uint8_t* bytes, const float* table, float* out, int width,
                              int height);

// 256 entries i / 255: alpha bytes to floats.
const float* unit_byte_floats();

}  // namespace img

// Conversion of decoded frames into the float working image through a transfer's linear
// tables: corrected linear light, neither encoded nor clamped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

struct image;
struct float_image;
class transfer;

// The sample-form paths of convert_to_float_with_transfer, without the hue/saturation pass.
void convert_packed_to_float(float_image& dst, const image& src, const transfer& t);
void convert_half_to_float(float_image& dst, const image& src, const transfer& t);
void convert_bytes_to_float(float_image& dst, const image& src, const transfer& t);

// Packed words to three float planes through a 3 x 1024 table (blue block first).
void unpack_packed_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                             std::size_t count, const float* table);
void unpack_packed_be_to_floats(const std::uint8_t* words, float* blue, float* green, float* red,
                                std::size_t count, const float* table);

// Rows in parallel: every byte of a width x height plane becomes table[byte].
void rows_through_table_float(const std::uint8_t* bytes, const float* table, float* out, int width,
                              int height);

// 256 entries i / 255: alpha bytes to floats.
const float* unit_byte_floats();

}  // namespace img

// Display conversion of decoded frames (8-bit, packed 10-bit log, half float) into 8-bit
// display images through a layer's transfer, and the row kernels only it uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

struct image;
struct float_image;
class transfer;

// The 8-bit image may be shown as it is: no 3-D table, identity channels, neutral hue and
// saturation.
bool is_display_ready(const image& img, const transfer& t);

// dst becomes the 8-bit display image of src (a different object); src is unchanged.
void convert_with_transfer(image& dst, const image& src, const transfer& t);
// Replaces the image by its 8-bit display image.
void apply_transfer(image& img, const transfer& t);

// The sample-form paths of convert_with_transfer, without the hue/saturation pass.
void convert_bytes_with_transfer(image& dst, const image& src, const transfer& t);
void convert_packed_with_transfer(image& dst, const image& src, const transfer& t);
void convert_half_with_transfer(image& dst, const image& src, const transfer& t);

// Plane c of dst = plane c of src through channel c of a byte table (3 x 256); dst may be src.
void apply_channel_table(image& dst, const image& src, int c, const transfer& t,
                         const std::uint8_t* table);

// Packed words (little-endian, or big-endian for the "be" form) to three byte planes through
// a 3 x 1024 table: blue = table[code bits 2-11], green = table[1024 + bits 12-21],
// red = table[2048 + bits 22-31].
void unpack_packed_to_bytes(const std::uint8_t* words, std::uint8_t* blue, std::uint8_t* green,
                            std::uint8_t* red, std::size_t count, const std::uint8_t* table);
void unpack_packed_be_to_bytes(const std::uint8_t* words, std::uint8_t* blue, std::uint8_t* green,
                               std::uint8_t* red, std::size_t count, const std::uint8_t* table);

// In place: 3x3 fixed-point matrix m (rows red, green, blue, times 256) over one row.
void hue_saturation_row(std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red,
                        std::size_t count, const std::int32_t* m);

// Fills the float image from src through the transfer; srgb_domain runs the hue/saturation
// pass on sRGB-encoded values.
void convert_with_transfer(float_image& dst, const image& src, const transfer& t, bool srgb_domain);

// Installs these conversions as the foundation's display conversion hook, and the neutral
// transfer of the packed luminance view; called once at start-up.
void install_color_display_conversion();

}  // namespace img

// DPX and Cineon reading and DPX writing; the pieces the tests and the
// benchmark reach directly.
#pragma once

#include <cstdint>
#include <string>

namespace io {
class binary_writer;
}

namespace img {

class keycode;
struct timecode;
struct image;
struct float_image;

// The name of a DPX transfer or colorimetric code ("printing density", ...).
const char* dpx_transfer_name(unsigned code);

// The 2048 header bytes of the one kind of DPX file the writer makes:
// little-endian, one element of 10-bit RGB, packed three codes to a word.
void write_dpx_header(io::binary_writer& file, const std::string& path, std::int32_t width,
                      std::int32_t height, std::int32_t frame_number, const timecode& timecode,
                      const keycode& keycode, std::int32_t rate_numerator,
                      std::int32_t rate_denominator);

namespace detail {
// The write operations of the DPX format: 8-bit sRGB pictures through a code
// table, float pictures (linear light) code by code.
void write_dpx(const image& picture, const char* path);
void write_dpx(const float_image& picture, const char* path);
}  // namespace detail

}  // namespace img

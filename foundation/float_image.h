// The float working image: blue, green, red and optional alpha planes of 32-bit floats with the
// frame attributes of img::image, and its conversion back to an 8-bit picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/frame_attributes.h"
#include "foundation/image.h"

namespace img {

using float_plane = std::vector<float>;

// The frame attributes come from frame_attributes, as in img::image.
struct float_image : frame_attributes {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 0, 1, 2: blue, green, red in linear light (0 black, 1 reference white); 3: alpha, empty when
  // the picture has none. Each width x height values, rows top first.
  std::array<float_plane, 4> planes;
  // Centre point x, y; the reserved elements of the 8-bit record's centre are not kept.
  std::array<std::int32_t, 2> center{};

  // Sizes the colour planes (and the alpha plane only when asked, else empties it) and resets
  // every attribute; the centre becomes (width / 2, height / 2). Values already in a plane stay,
  // growth adds zeros. Throws std::length_error for a negative or impossible size.
  void create(std::int32_t width, std::int32_t height, bool with_alpha);
  // Centre (its first two elements), path, file time, frame number, timecodes, key code, rate and
  // metadata of an 8-bit image.
  void copy_attributes(const image& from);
  // Makes target an 8-bit "BGR" (or "BGRA" with alpha) picture: colour sRGB-encoded, alpha as
  // is, both floor(256 x) clamped to 0..255. through_half converts each float to a truncated half
  // first; otherwise the float's upper 16 bits pick the byte. Throws std::length_error when a
  // plane holds fewer than width x height values.
  void to_image(image& target, bool through_half) const;

  bool operator==(const float_image&) const = default;
};

// Sets every value of the plane, in parallel over 1 MiB blocks.
void fill_plane_float(float_plane& plane, float value);

// One row of to_image: by truncated half, and by upper 16 bits.
void row_float_to_byte(const float* source, const std::uint8_t* table, std::uint8_t* destination,
                       std::size_t n);
void row_float_high_to_byte(const float* source, const std::uint8_t* table,
                            std::uint8_t* destination, std::size_t n);
void row_fill_float(float value, float* destination, std::size_t n);

// Fills a 65536-entry table with function(value): by the value of each half bit pattern, or of
// the float with those upper 16 bits and 0x8000 below them (0 below for infinity and NaN).
void build_half_table(std::uint8_t* table, std::uint8_t (*function)(double));
void build_high_bits_table(std::uint8_t* table, std::uint8_t (*function)(double));

}  // namespace img

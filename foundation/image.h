// The planar image record: every decoded frame, interface canvas and exported
// picture lives in one. Up to eight planes, each with its own channel letter
// and sample depth, plus the attributes that travel with a frame.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/frame_attributes.h"
#include "foundation/plane_data.h"

namespace img {

// (first column, one past the last column) of the part of a row that can be
// non-transparent.
using span_list = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Bytes of a plane of width x height samples of the given depth, in 64-bit
// arithmetic. Throws std::length_error for a negative size, a depth outside
// 1-255 bits, or a size no plane can hold.
std::uint64_t plane_size(int bits, std::int32_t width, std::int32_t height);

// The frame attributes (path, file time, frame number, timecodes, key code, rate, metadata)
// come from frame_attributes.
struct image : frame_attributes {
  // Plane i holds width x height samples of (bits[i] + 7) / 8 bytes, rows top
  // first, no padding. A plane is empty exactly when its letter is 0.
  std::array<char, 8> channels{};
  std::array<std::uint8_t, 8> bits{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 0, 1: centre point (x, y); 2, 3: frame size of stored interface images;
  // the rest 0. Every copy carries all eight.
  std::array<std::int32_t, 8> center{};
  std::array<plane_data, 8> planes;
  // Per plane: empty, or one pair per row.
  std::array<span_list, 8> spans;

  image() = default;
  // Planes for the letters of channels (up to its end or a 0, at most eight),
  // each of the given depth and zero-filled. Throws std::length_error as
  // plane_size does.
  image(std::string_view channels, int bits, std::int32_t width, std::int32_t height);
  image(const image&) = default;
  image(image&&) noexcept = default;
  // Copies the planes through assign_plane, reusing their storage.
  image& operator=(const image& other);
  image& operator=(image&&) noexcept = default;

  // Resets every attribute to that of a default image, then sizes planes for
  // the letters of channels. Plane storage is kept: bytes already there stay,
  // growth adds zeros. Throws std::length_error, before changing anything,
  // for a size plane_size refuses.
  void create(std::string_view channels, int bits, std::int32_t width, std::int32_t height);
  // The same with all eight letters copied; a 0 letter leaves a gap.
  void create_like(const std::array<char, 8>& channels, int bits, std::int32_t width,
                   std::int32_t height);
  // create and create_like without the zero fill: bytes added by growth are unset. For
  // writers that overwrite every byte of every plane (file readers that cover the picture,
  // or clear what their data leaves uncovered).
  void create_for_overwrite(std::string_view channels, int bits, std::int32_t width,
                            std::int32_t height);
  void create_like_for_overwrite(const std::array<char, 8>& channels, int bits,
                                 std::int32_t width, std::int32_t height);
  // Copies centre, path, file time, frame number, timecodes, key code, rate and
  // metadata; leaves letters, depths, size, planes and spans alone.
  void copy_attributes(const image& from);
  // Releases all memory; the image equals a default one.
  void clear();

  void fill_bgra(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a);
  void fill_bgraz(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a, std::uint8_t z);

  bool operator==(const image&) const = default;
};

// Exchanges every member by exchanging storage; no samples are copied.
void swap(image& a, image& b) noexcept;

// Sets every byte of the plane; parallel over 1 KiB blocks.
void fill_plane(plane_data& plane, std::uint8_t value);
// Makes destination equal to source, reusing its storage when it is large
// enough (then parallel over 1 KiB blocks).
void assign_plane(plane_data& destination, const plane_data& source);

}  // namespace img

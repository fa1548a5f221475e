// The shared-memory frame block that the frame-buffer plug-in writes and the player
// reads: its 108-byte header, the header's validation and the pixel encodings.
// Header-only and free of dependencies, because both sides include it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace img {

// Byte layout, all fields little-endian 32-bit:
//   0 magic            4 reserved (0)      8 header size       12 width
//  16 height          20 pixel offset     24 alpha offset      28 second plane offset
//  32 frame number    36 render time ms   40 scene name (64)  104 colour-space code
// The pixel plane holds width x height words, rows top first without gaps: red code
// << 22 | green code << 12 | blue code << 2, each a 10-bit printing-density log code.
// The alpha plane holds one byte per pixel in the same order. The optional fields
// exist only when the header size covers them.
inline constexpr std::uint32_t shm_frame_magic = 0xfc7d001a;
inline constexpr std::uint32_t shm_frame_header_bytes = 108;
inline constexpr std::uint32_t shm_frame_min_header_bytes = 32;
inline constexpr std::uint32_t shm_frame_name_bytes = 64;
inline constexpr std::int32_t shm_color_linear = 1;
inline constexpr std::int32_t shm_color_srgb = 2;

struct shm_frame_header {
  std::uint32_t magic = 0;
  std::uint32_t reserved = 0;
  std::uint32_t header_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_offset = 0;
  std::uint32_t alpha_offset = 0;              // 0: no alpha plane
  std::uint32_t second_offset = 0;             // 0: none; checked, never read
  std::int32_t frame_number = -1;              // -1 when the header is shorter than 36 bytes
  std::uint32_t render_time = 0;               // 0 when shorter than 40
  char scene_name[shm_frame_name_bytes] = {};  // always zero-terminated; "" below 104
  std::int32_t color_space = 0;                // 0 when shorter than 108
};

namespace shm_detail {

inline std::uint32_t load32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void store32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace shm_detail

// Bytes of a block of width x height pixels with the full header.
inline std::uint64_t shm_block_bytes(std::uint64_t width, std::uint64_t height) {
  return shm_frame_header_bytes + width * height * 5;
}

// Whether a writer may make a block of that size: both sides positive, and every
// offset and the whole block within 32 bits (the header's offsets are 32-bit).
inline bool shm_block_size_allowed(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > 0xFFFFFFFF || height > 0xFFFFFFFF) return false;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return pixels <= (0xFFFFFFFFu - shm_frame_header_bytes) / 5;
}

// A snapshot of the header at the start of a region of region_size bytes, taken in
// one copy so that a writer rewriting it cannot change the fields between checks.
// Bytes beyond the region read as 0; the optional fields take their fallbacks when
// the header size does not cover them.
inline shm_frame_header read_shm_header(const void* region, std::uint64_t region_size) {
  unsigned char raw[shm_frame_header_bytes] = {};
  std::memcpy(raw, region, region_size < sizeof raw ? region_size : sizeof raw);
  using shm_detail::load32;
  shm_frame_header h;
  h.magic = load32(raw + 0);
  h.reserved = load32(raw + 4);
  h.header_size = load32(raw + 8);
  h.width = load32(raw + 12);
  h.height = load32(raw + 16);
  h.pixel_offset = load32(raw + 20);
  h.alpha_offset = load32(raw + 24);
  h.second_offset = load32(raw + 28);
  if (h.header_size >= 36) h.frame_number = static_cast<std::int32_t>(load32(raw + 32));
  if (h.header_size >= 40) h.render_time = load32(raw + 36);
  if (h.header_size >= 104) {
    std::memcpy(h.scene_name, raw + 40, shm_frame_name_bytes);
    h.scene_name[shm_frame_name_bytes - 1] = 0;
  }
  if (h.header_size >= 108) h.color_space = static_cast<std::int32_t>(load32(raw + 104));
  return h;
}

// Whether the header describes a block that lies within region_size bytes. Every sum
// and product is checked in 64 bits against the region, so none wraps. Sizes whose
// side does not fit a signed 32-bit count are refused too: the image record cannot
// hold them.
inline bool shm_header_valid(const shm_frame_header& h, std::uint64_t region_size) {
  const std::uint64_t r = region_size;
  if (r < shm_frame_min_header_bytes) return false;
  if (h.magic != shm_frame_magic || h.reserved != 0) return false;
  if (h.header_size < shm_frame_min_header_bytes || h.header_size > r) return false;
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF) return false;
  const std::uint64_t pixels = std::uint64_t{h.width} * h.height;  // below 2^62
  // A plane at offset of pixels x bytes_per_pixel bytes that starts after the header
  // and ends within the region.
  const auto plane_fits = [&](std::uint32_t offset, std::uint64_t bytes_per_pixel) {
    return offset >= h.header_size && offset <= r && pixels <= (r - offset) / bytes_per_pixel;
  };
  if (h.pixel_offset == 0 || !plane_fits(h.pixel_offset, 4)) return false;
  if (h.alpha_offset != 0 && !plane_fits(h.alpha_offset, 1)) return false;
  if (h.second_offset != 0 && !plane_fits(h.second_offset, 4)) return false;
  return true;
}

// Writes the full 108-byte header as the plug-in lays it out.
inline void write_shm_header(void* block, const shm_frame_header& h) {
  auto* raw = static_cast<unsigned char*>(block);
  using shm_detail::store32;
  store32(raw + 0, h.magic);
  store32(raw + 4, h.reserved);
  store32(raw + 8, h.header_size);
  store32(raw + 12, h.width);
  store32(raw + 16, h.height);
  store32(raw + 20, h.pixel_offset);
  store32(raw + 24, h.alpha_offset);
  store32(raw + 28, h.second_offset);
  store32(raw + 32, static_cast<std::uint32_t>(h.frame_number));
  store32(raw + 36, h.render_time);
  std::memcpy(raw + 40, h.scene_name, shm_frame_name_bytes);
  raw[40 + shm_frame_name_bytes - 1] = 0;
  store32(raw + 104, static_cast<std::uint32_t>(h.color_space));
}

// The header of a new block of width x height pixels: pixel words after the
// header, the alpha plane after them, no second plane, no frame number yet.
inline shm_frame_header make_shm_header(std::uint32_t width, std::uint32_t height,
                                        std::int32_t color_space) {
  shm_frame_header h;
  h.magic = shm_frame_magic;
  h.header_size = shm_frame_header_bytes;
  h.width = width;
  h.height = height;
  h.pixel_offset = shm_frame_header_bytes;
  h.alpha_offset =
      static_cast<std::uint32_t>(shm_frame_header_bytes + std::uint64_t{width} * height * 4);
  h.color_space = color_space;
  return h;
}

// The 10-bit printing-density log code of a linear value: black (0 and below, and
// not-a-number) at 95, white (1) at 685, 300 codes a decade, at most 1023.
// 0.0107977516232771 is 10^((95 - 685) * 0.002 / 0.6) and 0.9892... one minus it.
// Infinities and huge values are limited before any conversion to an integer.
inline std::uint32_t shm_log_code(double v) {
  if (!(v > 0)) return 95;
  const double code =
      685.0 - std::trunc(-300.0 * std::log10(0.9892022483767229 * v + 0.0107977516232771));
  if (!(code < 1023.0)) return 1023;
  return static_cast<std::uint32_t>(code);
}

// The alpha byte of a float alpha: 0 at 0 and below (and not-a-number), 255 from 1.
inline std::uint8_t shm_alpha_byte(double a) {
  if (!(a > 0)) return 0;
  if (a >= 1) return 255;
  return static_cast<std::uint8_t>(a * 255.9);
}

inline std::uint32_t shm_pack_pixel(double red, double green, double blue) {
  return shm_log_code(red) << 22 | shm_log_code(green) << 12 | shm_log_code(blue) << 2;
}

}  // namespace img

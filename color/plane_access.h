// Word access to byte planes (which hold 32-bit packed words) and plane checks shared by
// the colour passes.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "foundation/image.h"

namespace img::detail {

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

inline std::uint32_t load32_be(const std::uint8_t* p) { return __builtin_bswap32(load32(p)); }

inline void store32(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

inline std::int64_t pixel_count(const image& img) {
  return static_cast<std::int64_t>(img.width) * img.height;
}

// Passes that read a plane unconditionally check that it holds a whole picture.
inline void require_plane(const image& img, int p, int bytes_per_sample) {
  if (static_cast<std::int64_t>(img.planes[p].size()) < pixel_count(img) * bytes_per_sample)
    throw std::invalid_argument("image plane missing or short");
}

}  // namespace img::detail

// The decoder's working image: planes of 32-bit floats, plane after plane,
// rows of width samples.
#pragma once

#include <cstdint>
#include <vector>

namespace img::dng {

// Below this many samples a parallel loop costs more than it saves.
inline constexpr std::size_t parallel_min_samples = 1 << 16;

struct planar_image {
  std::uint32_t width = 0, height = 0, planes = 0;
  std::vector<float> data;

  planar_image() = default;
  planar_image(std::uint32_t w, std::uint32_t h, std::uint32_t p)
      : width(w), height(h), planes(p), data(std::size_t(w) * h * p, 0.0f) {}
  std::size_t plane_size() const { return std::size_t(width) * height; }
  float* row(std::uint32_t plane, std::uint32_t y) {
    return data.data() + plane * plane_size() + std::size_t(y) * width;
  }
  const float* row(std::uint32_t plane, std::uint32_t y) const {
    return data.data() + plane * plane_size() + std::size_t(y) * width;
  }
};

}  // namespace img::dng

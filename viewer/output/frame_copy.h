// What every output does with a composed frame: checks its planes, places its centre in
// the device's picture, and interleaves its B, G, R (and alpha) rows into 4-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {
struct image;
}

namespace vkr::output {

// A w x h frame centred in a W x H picture: halves are truncated separately, so the
// frame's column ⌊w/2⌋ lands on the picture's column ⌊W/2⌋ (rows alike). A larger frame
// is cut to the picture, a smaller one leaves borders.
struct centred_copy {
  std::int32_t source_x = 0;
  std::int32_t source_y = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};
centred_copy centre_frame(std::int32_t w, std::int32_t h, std::int32_t target_w,
                          std::int32_t target_h);

// The frame's first three planes are 8-bit and hold width x height samples each; a
// frame the outputs cannot read is skipped, never read past its planes.
bool has_bgr_planes(const img::image& frame);
// The same of a fourth (alpha) plane.
bool has_alpha_plane(const img::image& frame);

// n pixels B, G, R, x from three rows.
void row_planes_to_bgrx(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                        std::uint8_t x, std::uint8_t* out, std::size_t n);
// n pixels B, G, R, A from four rows.
void row_planes_with_alpha(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                           const std::uint8_t* a, std::uint8_t* out, std::size_t n);

}  // namespace vkr::output

// A DNG negative: the file's parsed information and its linear camera image
// (stage 3), with the default crop, final size and orientation of the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/dng/dng_info.h"
#include "formats/dng/planar_image.h"

namespace img::dng {

struct crop_rect {
  std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint32_t width() const { return right - left; }
  std::uint32_t height() const { return bottom - top; }
};

// Orientation as flips applied to output positions: FlipD exchanges rows and
// columns, FlipH and FlipV mirror (see render_dng).
struct orientation {
  bool flip_d = false, flip_h = false, flip_v = false;
};

// The flips that turn a stored image upright for a TIFF orientation value;
// values outside 1..8 count as 1.
orientation orientation_for_tiff(std::uint32_t value);

class negative {
 public:
  // Reads and decodes the main raw image: stage 1, digest check, opcode list 1,
  // linearisation over the active area, list 2, demosaic, list 3.
  explicit negative(const dng_info& info);

  const dng_info& info() const { return info_; }
  const planar_image& stage3() const { return stage3_; }
  std::uint32_t color_channels() const { return info_.profile.channels; }

  crop_rect default_crop_area() const;
  std::uint32_t default_final_width() const;
  std::uint32_t default_final_height() const;
  double total_baseline_exposure() const {
    return info_.baseline_exposure + info_.profile.baseline_exposure_offset;
  }
  double stage3_gain() const { return 1.0; }
  orientation compute_orientation() const { return orientation_for_tiff(info_.orientation); }

 private:
  const dng_info& info_;
  // The main image's layout as the stages see it: trims in list 1 cut the
  // active area.
  raw_ifd main_;
  planar_image stage3_;
};

// Demosaics a one-plane CFA image into planes colours: each missing colour is
// the mean of the nearest same-colour pixels of the pattern (bilinear for a
// Bayer pattern).
planar_image demosaic(const planar_image& cfa, std::uint32_t colours, std::uint32_t pattern_rows,
                      std::uint32_t pattern_cols, const std::uint8_t* pattern);

}  // namespace img::dng

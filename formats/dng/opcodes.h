// DNG opcode lists: the corrections that camera files carry for the raw
// image (list 1), the linear image (list 2) and the demosaiced image (list 3).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/dng/planar_image.h"

namespace img::dng {

struct opcode_context {
  // Largest valid sample: 65535 for list 1 of integer data, 1 for lists 2 and
  // 3 of integer data; infinity for float data (no clipping).
  float max_value = 1.0f;
  // Scale of additive corrections: 65535 on 16-bit raw values, else 1.
  float delta_scale = 1.0f;
  // CFA pattern of the image for the bad-pixel fixes; empty when demosaiced.
  std::uint32_t cfa_rows = 0, cfa_cols = 0;
  const std::uint8_t* cfa_pattern = nullptr;
  // Where the pattern starts: the active area's corner in the raw image.
  std::uint32_t cfa_top = 0, cfa_left = 0;
};

// Where the list's trims put the image's new top-left corner, in the
// coordinates of the image the list was given; (0, 0) when nothing was cut.
struct trim_offset {
  std::uint32_t top = 0, left = 0;
};

// Applies a list in order. An unknown opcode, or one of a newer version, is
// skipped when flagged optional and bad_format otherwise; a list whose
// parameters do not fit their sizes is bad_format. A trim makes the image
// smaller, with its corner at (0, 0) again.
trim_offset apply_opcodes(const std::vector<std::uint8_t>& list, planar_image& image,
                          const opcode_context& context);

}  // namespace img::dng

// Lossless JPEG (Huffman, predictors 1 to 7) as DNG files use it for raw tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace img::dng {

struct lossless_jpeg_image {
  std::uint32_t width = 0, height = 0, components = 0, precision = 0;
  // height rows of width x components samples, components interleaved.
  std::vector<std::uint16_t> samples;
};

// Decodes one lossless JPEG stream. Malformed data is bad_format; data that
// ends early decodes as zero bits, so the work is bounded by the frame size.
// max_samples caps the frame size that the caller is ready to accept.
lossless_jpeg_image decode_lossless_jpeg(const std::uint8_t* data, std::size_t size,
                                         std::uint64_t max_samples);

}  // namespace img::dng

// Eight pixels a step, so that the compiler keeps the loop in vector registers; the rest one
// by one.
#include "color/pixel_interleave.h"

namespace img {

void interleave_bgra_row(const std::uint8_t* blue, const std::uint8_t* green,
                         const std::uint8_t* red, std::uint8_t* destination, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8)
    for (std::size_t k = i; k < i + 8; ++k) {
      destination[4 * k] = blue[k];
      destination[4 * k + 1] = green[k];
      destination[4 * k + 2] = red[k];
      destination[4 * k + 3] = 255;
    }
  for (; i < count; ++i) {
    destination[4 * i] = blue[i];
    destination[4 * i + 1] = green[i];
    destination[4 * i + 2] = red[i];
    destination[4 * i + 3] = 255;
  }
}

}  // namespace img

// Luminance rows of 8-bit pictures.
#include "foundation/luma.h"

namespace img {
namespace {

// White gives 255 * 256 >> 8 = 255, the largest possible result, so the cast to a byte loses
// nothing.
inline std::uint8_t luma(unsigned b, unsigned g, unsigned r) {
  return static_cast<std::uint8_t>((19 * b + 183 * g + 54 * r) >> 8);
}

}  // namespace

void luma_to_grey_row(std::uint8_t* b, std::uint8_t* g, std::uint8_t* r, std::size_t n) {
  // The luminance is computed from all three bytes before any of them is overwritten.
  for (std::size_t i = 0; i < n; ++i) b[i] = g[i] = r[i] = luma(b[i], g[i], r[i]);
}

void luma_row(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
              std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = luma(b[i], g[i], r[i]);
}

}  // namespace img

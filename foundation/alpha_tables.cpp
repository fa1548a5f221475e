// Alpha-range and alpha-reciprocal tables, computed at compile time.
#include "foundation/alpha_tables.h"

namespace img {
namespace {

// 255 up to 50, a smoothstep fall over 51..101, 0 from 102.
constexpr std::array<std::uint8_t, 256> make_shadows() {
  // The zeros set here are the final values from 102 up, since the loop has no branch for them.
  std::array<std::uint8_t, 256> s{};
  for (int k = 0; k < 256; ++k) {
    if (k <= 50) {
      s[k] = 255;
    } else if (k <= 101) {
      // x falls from 1 at k = 51 to 1/51 at k = 101. At k = 76 it is 26/51, y is about 0.5147 and
      // the entry is 131.
      const double x = (102 - k) / 51.0;
      const double y = x - (x - 0.5) * 2 * x * (x - 1);  // 3x^2 - 2x^3
      s[k] = static_cast<std::uint8_t>(255 * y + 0.5);   // y >= 0: truncation is the floor
    }
  }
  return s;
}

constexpr std::array<std::uint8_t, 256> shadows = make_shadows();

constexpr std::array<std::uint8_t, 256> make_highlights() {
  std::array<std::uint8_t, 256> h{};
  // Mirrored shadows: 0 up to 153, 255 from 205.
  for (int k = 0; k < 256; ++k) h[k] = shadows[255 - k];
  return h;
}

constexpr std::array<std::uint8_t, 256> highlights = make_highlights();

constexpr std::array<std::uint8_t, 256> make_midtones() {
  std::array<std::uint8_t, 256> m{};
  // Shadows end at 101 and highlights begin after 153, so at most one is nonzero and the
  // difference stays within 0..255. The three tables add up to 255 at each k.
  for (int k = 0; k < 256; ++k) m[k] = static_cast<std::uint8_t>(255 - shadows[k] - highlights[k]);
  return m;
}

constexpr std::array<std::int32_t, 256> make_reciprocal() {
  std::array<std::int32_t, 256> t{};
  // Starts at 1 to avoid dividing by zero; entry 0 stays 0. The quotient is truncated: 255 gives
  // 256, 7 gives 9325.
  for (int k = 1; k < 256; ++k) t[k] = 65280 / k;
  return t;
}

}  // namespace

constinit const std::array<std::uint8_t, 256> alpha_range_shadows_table = shadows;
constinit const std::array<std::uint8_t, 256> alpha_range_midtones_table = make_midtones();
constinit const std::array<std::uint8_t, 256> alpha_range_highlights_table = highlights;
constinit const std::array<std::int32_t, 256> alpha_reciprocal_table = make_reciprocal();

}  // namespace img

// The pixel information text.
#include "shell/app/pixel_info.h"

#include <algorithm>
#include <cstdio>

namespace vkr::app {

std::u16string format_pixel_info(const img::image& canvas, int x, int y, int image_x, int image_y) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return {};
  // Widened before multiplying, so that the index of a large canvas does not overflow int.
  const std::size_t at = static_cast<std::size_t>(y) * canvas.width + x;
  // A plane that is missing its data reads as 0 for a colour and as 255, opaque, for alpha.
  const auto sample = [&](int plane) {
    const auto& p = canvas.planes[plane];
    return at < p.size() ? static_cast<int>(p[at]) : (plane == 3 ? 255 : 0);
  };
  const int B = sample(0), G = sample(1), R = sample(2), A = sample(3);
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0, a = A / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  double hue = 0;
  // Grey has no hue and keeps 0; the test also prevents a division by zero below. With red highest
  // and blue above green the angle would be negative, so 360 is added: R 255, G 0, B 128 gives
  // -30.1 + 360 = 329.9.
  if (hi != lo) {
    if (hi == r)
      hue = (g - b) * 60 / (hi - lo) + (b > g ? 360 : 0);
    else if (hi == g)
      hue = (b - r) * 60 / (hi - lo) + 120;
    else
      hue = (r - g) * 60 / (hi - lo) + 240;
  }
  // Black would divide 0 by 0, so its saturation is set to 0.
  const double saturation = hi == 0 ? 0 : 1 - lo / hi;
  char text[128];
  std::snprintf(text, sizeof text,
                "X: %d Y: %d   RGB: %d %d %d  A: %d\nR: %.4f  G: %.4f  B: %.4f  A: %.4f\n"
                "H: %.1f  S: %.3f  V: %.3f",
                image_x, image_y, R, G, B, A, r, g, b, a, hue, saturation, hi);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace vkr::app

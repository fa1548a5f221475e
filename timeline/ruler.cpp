// The ruler's layout and its frame-to-pixel mapping.
#include "timeline/ruler.h"

#include <algorithm>
#include <cmath>

#include "shell/ui/drawing.h"

namespace vkr::timeline {

// Lays out the ruler, its frame and the two edits around one centre point, and converts between
// frames and pixels with a single scale.
std::int64_t nearest(double x) { return std::llround(x); }

// With origin.x 500, width 1000 and length 100, usable_width is 850, the centre 544, the frame 163
// to 925, ruler_left 164 and the scale 7.59, so frame 100 lies at 923.
ruler_geometry ruler_geometry::make(ui::point origin, int client_width, std::int32_t length,
                                    int y_offset) {
  ruler_geometry g;
  g.usable_width = client_width - 150;
  g.centre = {origin.x + 44, origin.y + y_offset};
  g.frame_left = g.centre.x - (g.usable_width - 88) / 2;
  g.frame_right = g.frame_left + (g.usable_width - 88);
  g.ruler_left = g.centre.x - (g.usable_width - 90) / 2;
  g.length = std::max<std::int32_t>(length, 1);
  // A window narrower than the strip still maps every frame somewhere, never by a zero scale.
  g.pixels_per_frame = std::max(1e-6, double(g.usable_width - 91) / g.length);
  return g;
}

int ruler_geometry::x_of(double frame) const {
  return ruler_left + int(nearest(frame * pixels_per_frame));
}

std::int32_t ruler_geometry::nearest_frame(int x) const {
  // Clamped while still 64 bits wide: at the smallest scale one pixel is a million frames, and
  // 3000 pixels would overflow 32 bits.
  auto f = nearest((x - ruler_left) * frames_per_pixel());
  return std::int32_t(std::clamp<std::int64_t>(f, 0, length));
}

math::rect ruler_geometry::frame_rect() const {
  return ::rect_from_center(centre, usable_width - 88, 19);
}
math::rect ruler_geometry::ruler_rect() const {
  return ::rect_from_center(centre, usable_width - 90, 17);
}
math::rect ruler_geometry::fps_edit_rect() const {
  return ::rect_from_center({frame_left - 48, centre.y}, 55, 19);
}
math::rect ruler_geometry::length_edit_rect() const {
  return ::rect_from_center({frame_right + 39, centre.y}, 55, 19);
}

}  // namespace vkr::timeline

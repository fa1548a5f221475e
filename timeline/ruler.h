// Where the timeline's ruler lies and which frame sits at which pixel; the track area uses the
// same mapping so that its layer bars line up with the ruler.
#pragma once

#include <cstdint>

#include "shell/ui/toolkit.h"

namespace vkr::timeline {

// The integer nearest to x, halves away from zero.
std::int64_t nearest(double x);

struct ruler_geometry {
  int usable_width = 0;  // client width - 150
  ui::point centre;      // the strip's centre point
  int frame_left = 0;    // the sunken frame around the ruler, right edge exclusive
  int frame_right = 0;
  int ruler_left = 0;  // frame 0 lies here
  std::int32_t length = 10;
  double pixels_per_frame = 1.0;

  // origin: the bottom strip's origin; y_offset: the strip's centre line below it.
  static ruler_geometry make(ui::point origin, int client_width, std::int32_t length,
                             int y_offset = 48);

  int x_of(double frame) const;
  // The frame whose pixel is nearest to x, clamped to 0..length.
  std::int32_t nearest_frame(int x) const;
  double frames_per_pixel() const { return 1.0 / pixels_per_frame; }
  ui::point start_point() const { return {ruler_left, centre.y}; }
  ui::point end_point() const { return {ruler_left + usable_width - 91, centre.y}; }
  math::rect frame_rect() const;
  math::rect ruler_rect() const;
  math::rect fps_edit_rect() const;
  math::rect length_edit_rect() const;
};

}  // namespace vkr::timeline

// Frame composition: the background, every visible layer bottom first with its placement,
// scale, crop, opacity, alpha source and blend, adjustment layers, the stereo eyes, the
// channel view and the checkerboard behind a transparent background.
#pragma once

#include <cstdint>

#include "foundation/color.h"
#include "foundation/image.h"
#include "viewer/compose_state.h"

namespace vkr {

// The background colour of a back_color_type; custom for 7 and for values out of range.
lib::color background_color(std::int32_t type, lib::color custom);

class frame_composer {
 public:
  frame_composer(compose_state& state, const compose_painters& painters)
      : state_(state), painters_(painters) {}

  // The displayed frame into image (size chosen by the caller, "BGRAZ"); the parities are
  // those of the window's client origin on the screen.
  void compose_frame(img::image& image, bool handles_shown, int x_parity, int y_parity);
  // The composition at time t for snapshots: no channel view, the mask leaves the background.
  void render_composition(img::image& image, double t);
  // Both eye pictures may be null; layers aimed at a missing eye are fetched, not drawn.
  void render_layers(img::image* left, img::image* right, double t, bool handles_shown);

 private:
  // Both eyes when the state shows them combined, else the one displayed.
  void render_eyes(img::image& image, double t, bool handles_shown, int x_parity, int y_parity);

  compose_state& state_;
  const compose_painters& painters_;
};

// Adds the 8 x 8 checkerboard (255 and 203) behind the picture inside r, by 255 - A.
void draw_checkerboard_behind(img::image& image, math::rect r);

}  // namespace vkr

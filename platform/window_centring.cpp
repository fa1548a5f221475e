// Centring a window on the desktop.
#include "platform/window_centring.h"

#include <SDL.h>

namespace vkr::platform {

// Only the frame's size counts, not where it stands now. centre_window reads the frame, gets the
// new corner from here and writes the frame back with unchanged width and height.
window_point centred_origin(const window_rect& frame, const window_rect& reference) {
  return {reference.left + (reference.width() - frame.width()) / 2,
          reference.top + (reference.height() - frame.height()) / 2};
}

std::optional<window_rect> desktop_rect() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0) return std::nullopt;
  // SDL reports a corner and a size; window_rect holds exclusive edges, so x 0 with width 1280
  // gives right 1280.
  return window_rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

void centre_window(window& w) {
  if (!w.exists()) return;
  const std::optional<window_rect> desktop = desktop_rect();
  if (!desktop) return;
  const window_rect frame = w.frame_rect();
  const window_point origin = centred_origin(frame, *desktop);
  w.set_frame_rect({origin.x, origin.y, origin.x + frame.width(), origin.y + frame.height()});
}

}  // namespace vkr::platform

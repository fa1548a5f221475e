// A row of buttons hit-tested and painted as one panel.
#pragma once

#include "shell/ui/toolkit.h"

namespace vkr::timeline {

// Every button sees the test so that each updates its hover flag; the last that answers wins.
template <class Buttons>
ui::mouse_handler* hit_test_buttons(Buttons& buttons, ui::point p, ui::point origin,
                                    ui::point size) {
  ui::mouse_handler* found = nullptr;
  for (auto& b : buttons)
    if (ui::mouse_handler* h = b.hit_test(p, origin, size)) found = h;
  return found;
}

template <class Buttons>
void paint_buttons(Buttons& buttons, img::image& canvas, ui::point origin) {
  for (auto& b : buttons) b.paint(canvas, origin);
}

}  // namespace vkr::timeline

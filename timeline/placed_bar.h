// For the tests: a bar put at a fixed origin inside a test panel, as the window places it.
#pragma once

#include "shell/ui/toolkit.h"

namespace vkr::timeline::testing {

struct placed final : ui_object {
  ui_object* bar;
  ui::point origin;
  placed(ui_object* b, ui::point o) : bar(b), origin(o) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point, ui::point size) override {
    return bar->hit_test(p, origin, size);
  }
  void paint(img::image& canvas, ui::point) override { bar->paint(canvas, origin); }
};

}  // namespace vkr::timeline::testing

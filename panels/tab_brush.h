// The brush tab: size, softness, spacing, opacity and colour of the paint brush, which belong
// to the player state, with a preview of one stamp that is also dragged to size the brush.
#pragma once

#include <functional>
#include <memory>

#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// Makes the viewer's brush-size drag (size follows the horizontal, softness the vertical
// distance, cancel restores both); feedback false draws nothing of its own. The viewer
// installs it; until then the preview starts no drag.
using brush_size_drag_maker =
    std::function<std::shared_ptr<ui::drag_handler>(vkr::state& s, bool feedback)>;
void install_brush_size_drag(brush_size_drag_maker maker);

// The stamp of the current brush in a framed box; a left press drags size and softness.
class ui_brush_preview final : public ui_object, public ui::mouse_handler {
 public:
  static constexpr int default_width = 110;
  static constexpr int default_height = 55;

  ui_brush_preview(ui::point centre, int width, int height, vkr::state& s);

  // The box around origin + centre; right and bottom exclusive.
  math::rect box(ui::point origin) const;

  // ui_object: the whole box answers, whatever can be painted.
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui::mouse_handler
  int press(int which, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int which, ui::point p) override;
  void click(int, ui::point, bool) override {}
  int wheel_step(int) override { return 120; }
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 private:
  ui::point centre_;
  int width_;
  int height_;
  vkr::state* state_;
};

class pp_tab_brush final : public ui_group {
 public:
  pp_tab_brush(vkr::state& s, int height);
};

}  // namespace panel

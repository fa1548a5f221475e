// The property panel: a movable box over the viewer with a title band naming the selected
// layer, a tab band naming the current tab, arrows in both to step through layers and tabs,
// and the body of one tab between them. Its place, visibility and tab live in the state.
#pragma once

#include <functional>
#include <memory>

#include "commands/main_commands.h"
#include "panels/panel_geometry.h"
#include "shell/ui/group.h"
#include "shell/ui/image_button.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace panel {

// The height of the viewer area above the timeline and track rows in a canvas of that size,
// worked out from the state's layout settings as the window lays out its bottom strip.
int view_height_of(const vkr::state& s, ui::point canvas_size);

class property_panel final : public ui_object,
                             public ui::mouse_handler,
                             public vkr::property_panel_tabs {
 public:
  static constexpr int tab_height = 380;
  static constexpr int body_width = 146;

  explicit property_panel(vkr::state& s);
  property_panel(const property_panel&) = delete;
  property_panel& operator=(const property_panel&) = delete;

  // Replaces where the viewer area ends; the window may hand over its own layout.
  void set_view_height_source(std::function<int(ui::point canvas_size)> source);

  // Stores the index in the state and builds that tab afresh; outside 0..7 the tab goes.
  void select_tab(std::int32_t index) override;
  // Builds the state's tab when another one is shown; called on every tick.
  void sync_tab();
  // Step from the state's tab, wrapping at both ends.
  void next_tab();
  void previous_tab();

  int shown_tab() const { return shown_; }
  ui_group* tab() const { return tab_.get(); }

  // Where the panel lies in the canvas seen last.
  placement where() const;
  // 1 the title band, 2 the tab band, 0 elsewhere.
  int zone_at(ui::point p) const;
  ui::point canvas_size() const { return canvas_size_; }
  int view_height() const;

  void show_layer_menu();
  void show_tab_menu();

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui::mouse_handler
  int press(int which, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int which, ui::point p) override;
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point p) override;

 private:
  vkr::state& state_;
  std::function<int(ui::point)> view_height_;
  // Declared before the arrows, so that the arrows go first at exit.
  std::shared_ptr<ui_group> tab_;
  int shown_ = -1;
  ui_np_button previous_layer_;
  ui_np_button next_layer_;
  ui_np_button previous_tab_;
  ui_np_button next_tab_;
  ui::point canvas_size_{0, 0};
};

// One drag of the panel by its title or tab band: the grab offset is kept and the panel stays
// in the free room; a cancel puts it back where it was at the press.
class pp_move_handler final : public ui::drag_handler {
 public:
  pp_move_handler(vkr::state& s, const property_panel& panel);

  void begin(ui::point p) override { press_ = p; }
  void move(ui::point p) override;
  void end(ui::point p) override { move(p); }
  void cancel() override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}

 private:
  void place_centre(int cx, int cy);

  vkr::state& state_;
  const property_panel& panel_;
  ui::point start_centre_;
  ui::point press_;
};

// The program's panel over the program's player state, made at the first call.
property_panel& process_property_panel();

}  // namespace panel

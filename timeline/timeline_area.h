// The timeline strip under the transport bar: the ruler from frame 0 to the composition's
// length, the work area, the time cursor, the composition's start and end handles, and the
// rate and length edits. It finds the hot spot under the pointer, paints, and turns presses,
// clicks and the wheel into changes of the player state.
#pragma once

#include <functional>
#include <string>

#include "shell/ui/toolkit.h"
#include "timeline/edits.h"
#include "timeline/hot_spot.h"
#include "timeline/ruler.h"
#include "timeline/timeline_model.h"

namespace vkr::timeline {

// The double-click operations of the hot spots, which the state's timeline edits provide.
struct boundary_actions {
  std::function<void()> trim_leading_gap;
  std::function<void()> work_area_in_to_previous_boundary;
  std::function<void()> work_area_out_to_next_boundary;
  std::function<void()> fit_length_to_layers;
  std::function<void()> restart_preload;
  std::function<void()> show_frame_base_menu;
};

class timeline_area final : public ui_object, public ui::mouse_handler {
 public:
  timeline_area(timeline_model& model, int y_offset, ui::cursor_handle cursor, command_runner run,
                boundary_actions actions);

  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  int wheel_step(int) override { return 120; }
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

  hot_spot current_hot_spot() const { return hot_; }
  double frames_per_pixel() const { return frames_per_pixel_; }
  ui::point ruler_start() const { return ruler_start_; }
  ui::point ruler_end() const { return ruler_end_; }
  fps_edit& rate_edit() { return fps_edit_; }
  length_edit& frames_edit() { return length_edit_; }
  ruler_geometry geometry(ui::point origin, int client_width) const;

 private:
  timeline_model& model_;
  int y_offset_;
  ui::cursor_handle cursor_;
  command_runner run_;
  boundary_actions actions_;
  fps_edit fps_edit_;
  length_edit length_edit_;
  double frames_per_pixel_ = 0.0;
  ui::point ruler_start_{0, 0};
  ui::point ruler_end_{0, 0};
  hot_spot hot_ = hot_none;
};

}  // namespace vkr::timeline

// The stack of layer rows under the timeline strip: one 20-pixel row per layer, the top layer
// first, with its number, visibility, audibility and blend letters left of the ruler and its
// bar on the ruler's time scale. It keeps a single selected layer in view, and turns clicks,
// the wheel and drags into selection, level and timing changes of the player state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/ui/toolkit.h"
#include "state/state.h"
#include "timeline/ruler.h"

namespace vkr {
class command_registry;
}

namespace vkr::timeline {

enum track_hot_spot : int {
  track_none = 0,
  track_number = 1,
  track_visible = 2,
  track_audible = 3,
  track_effect = 4,
  track_background = 5,
  track_in = 6,
  track_body = 7,
  track_out = 8,
};

// Row height, and the room between the strip's top and the first row.
inline constexpr int track_row_height = 20;
inline constexpr int track_y_offset = 67;

// Where the rows lie for one origin and client size.
struct track_layout {
  ruler_geometry ruler;
  int w = 0;   // client width - 150
  int y0 = 0;  // top of the rows

  static track_layout make(ui::point origin, int client_width, std::int32_t length,
                           int y_offset = track_y_offset);
  int left() const { return ruler.ruler_left; }
  int ruler_width() const { return w - 90; }
  // x of a composition frame relative to the ruler's left edge.
  int p(double frame) const { return int(nearest(frame * ruler.pixels_per_frame)); }
  int x(double frame) const { return left() + p(frame); }
  int row_top(int k) const { return y0 + 1 + track_row_height * k; }
  int scroll_bar_left(ui::point origin) const { return origin.x + (w - 90) / 2 + 49; }
};

// The hot spot of x on a row showing the layer (null: no row under the pointer, so only the
// columns and the background count). The in point wins over the out point, which wins over
// the body.
track_hot_spot find_track_hot_spot(const track_layout& g, const track_info* layer, int x);

class track_area;

// The scroll bar right of the rows; it is its own drag.
class ta_scrollbar final : public ui::mouse_handler, public ui::drag_handler {
 public:
  explicit ta_scrollbar(track_area& area) : area_(area) {}

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int, ui::point, bool) override {}
  int wheel_step(int) override { return 120; }
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return std::nullopt; }
  std::u16string tooltip(ui::point) override { return {}; }

  void begin(ui::point) override {}
  void move(ui::point p) override;
  void end(ui::point p) override { move(p); }
  void cancel() override {}
  void paint(ui::point, img::image&) override {}

 private:
  track_area& area_;
};

class track_area final : public ui_object, public ui::mouse_handler {
 public:
  // commands: where the body menu finds its entries; null takes the program's registry.
  track_area(vkr::state& s, int y_offset, ui::cursor_handle cursor,
             const command_registry* commands = nullptr);

  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  int wheel_step(int) override { return 120; }
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

  // Scrolls by amount / 120 rows, up for a positive amount, moving a single selection that
  // would leave the view along with it.
  void scroll_rows(int amount);
  // The scroll bar's drag: the first row from the pointer's height in the recorded bar.
  void scroll_to(int y);

  int first_row() const { return first_row_; }
  int rows_shown() const { return rows_shown_; }
  int pointer_row() const { return pointer_row_; }
  track_hot_spot hot_spot() const { return hot_; }
  const math::rect& scroll_bar_rect() const { return scroll_rect_; }
  // The millisecond clock of the audio icon's pulse; the platform's by default.
  void set_clock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }

 private:
  void update_scroll(int client_height, int y0);
  void paint_row(img::image& canvas, const track_layout& g, int k, int i, bool selected,
                 track_hot_spot hot);
  void show_effect_menu(std::int32_t i);
  void show_body_menu();
  bool valid_row() const;

  vkr::state& s_;
  int y_offset_;
  ui::cursor_handle cursor_;
  const command_registry* commands_;
  ta_scrollbar scroll_bar_;
  math::rect scroll_rect_{0, 0, 0, 0};
  int first_row_ = 0;
  int row_room_ = 0;
  int rows_shown_ = 0;
  int pointer_row_ = -1;
  track_hot_spot hot_ = track_none;
  int ruler_width_ = 0;
  track_layout layout_;  // of the last hit test
  std::function<std::uint64_t()> clock_;
};

}  // namespace vkr::timeline

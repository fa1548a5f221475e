// The metadata viewer: a movable, resizable panel over the viewer that lists the name and
// value pairs of the picture the selected layer shows now, with a scroll bar, a close button
// and a menu that copies names, values or the whole list. Its place lives in the state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "color/geometry.h"
#include "foundation/image.h"
#include "shell/ui/image_button.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace panel {

using metadata_map = std::map<std::string, std::string>;

class metadata_viewer final : public ui_object, public ui::mouse_handler {
 public:
  static constexpr int row_height = 16;
  static constexpr int info_bar_height = 17;

  // The list of the picture shown now; null when there is none.
  using metadata_source = std::function<const metadata_map*()>;
  // The height of the viewer area above the bars; empty: the canvas height.
  using view_height_source = std::function<int()>;
  using clipboard_sink = std::function<void(const std::string&)>;

  explicit metadata_viewer(vkr::state& s, view_height_source view_height = {},
                           metadata_source source = {}, clipboard_sink clipboard = {});

  bool visible() const { return state_->metadata_visible(); }
  void toggle() { state_->toggle_metadata_visible(); }
  void hide() { state_->set_metadata_view(false); }

  // Where the panel stands in the last canvas seen.
  math::rect panel_rect() const;
  // The fractions that put the top-left corner at corner, each kept in 0..1.
  void move_to(ui::point corner);

  struct zone {
    int kind = 0;  // 0 list, 1 move, 2 resize
    int dx = 0;    // -1 left border, +1 right border
    int dy = 0;    // -1 top border, +1 bottom border
  };
  zone zone_at(ui::point p) const;
  // Twice the widest name or value column, plus the margins; 0 without a list.
  int fit_width() const;
  std::int32_t scroll_offset() const { return scroll_offset_; }
  void set_scroll_offset(std::int32_t offset) { scroll_offset_ = offset; }

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui::mouse_handler
  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  int wheel_step(int) override { return 120; }
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

 private:
  const metadata_map* entries() const;
  void take_canvas(ui::point size);
  int view_height() const;
  bool on_thumb(ui::point p) const;
  void show_copy_menu(ui::point p);
  void draw_rows(img::image& canvas, const math::rect& area, const metadata_map& list);
  void draw_thumb(img::image& canvas, const math::rect& column, std::size_t n);

  vkr::state* state_;
  view_height_source view_height_;
  metadata_source source_;
  clipboard_sink clipboard_;
  std::int32_t scroll_offset_ = 0;
  ui_button close_button_;
  ui::point canvas_size_{0, 0};
  ui::point mouse_point_{0, 0};
  img::image row_image_;
};

}  // namespace panel

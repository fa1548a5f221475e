// The selected layer's handles in the viewer: four corner and four edge handles that scale it
// (or, for adjustment and text layers, resize it), and eight handles on its crop rectangle
// that move the crop's edges; with their drags, double-click resets, cursors and tooltips.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "layers/track_info.h"
#include "shell/ui/toolkit.h"
#include "state/state.h"
#include "viewer/viewer_drags.h"

namespace vkr {

class viewer_input;

// The single selected layer's centre on screen: the viewer centre plus its view offset.
ui::point layer_center_on_screen(const state& s, const track_info& layer, ui::point extent);

// The crop rectangle of the layer in window pixels, around its screen centre m.
math::rect crop_rect_on_screen(const track_info& layer, const state& s, ui::point m);

// Corners scale both axes; edges one.
class pvm_layer_scale final : public ui::mouse_handler {
 public:
  pvm_layer_scale(viewer_input& viewer, bool x, bool y) : viewer_(viewer), x_(x), y_(y) {}

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

  bool x_flag() const { return x_; }
  bool y_flag() const { return y_; }

 private:
  // The single selected layer, resized rather than scaled (user-sized without Ctrl).
  track_info* layer(bool& resize) const;

  viewer_input& viewer_;
  bool x_, y_;
};

// x side 0 none, 1 left, 2 right; y side 0 none, 1 top, 2 bottom.
class pvm_layer_crop final : public ui::mouse_handler {
 public:
  pvm_layer_crop(viewer_input& viewer, std::int32_t x_side, std::int32_t y_side)
      : viewer_(viewer), x_side_(x_side), y_side_(y_side) {}

  int press(int button, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int button, ui::point p) override;
  void click(int button, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point p) override;
  std::u16string tooltip(ui::point p) override;

  std::int32_t x_side() const { return x_side_; }
  std::int32_t y_side() const { return y_side_; }

 private:
  viewer_input& viewer_;
  std::int32_t x_side_, y_side_;
};

// What the handle drags share: the single selected layer they began on, its centre on screen,
// the handle's sides and cursor, the start point; begin and end switch the layer drag flag.
class layer_handle_drag : public viewer_drag {
 public:
  layer_handle_drag(viewer_input& viewer, std::int32_t x, std::int32_t y, ui::cursor_handle cursor);
  void begin(ui::point p) override;
  void end(ui::point p) override;
  ui::cursor_handle cursor(ui::point) override { return cursor_; }

 protected:
  // The layer, while it is still the one at its index.
  track_info* layer();
  void finish();

  viewer_input& viewer_;
  std::int32_t x_, y_;
  ui::cursor_handle cursor_;
  ui::point center_{};
  std::size_t index_;
  std::int32_t layer_id_ = 0;
  ui::point start_{};
};

// The scale follows the pointer's distance from the layer's centre relative to where the
// drag began. No undo is recorded.
class layer_scale_drag_handler final : public layer_handle_drag {
 public:
  layer_scale_drag_handler(viewer_input& viewer, bool x, bool y, ui::cursor_handle cursor);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;
  void paint(ui::point p, img::image& canvas) override;

 private:
  std::int32_t start_x_ = 100, start_y_ = 100;
  bool saved_uniform_ = true;
};

// Width and height of adjustment and text layers, independently even on a corner.
class layer_resize_drag_handler final : public layer_handle_drag {
 public:
  layer_resize_drag_handler(viewer_input& viewer, bool x, bool y, ui::cursor_handle cursor);
  void move(ui::point p) override;
  void cancel() override;
  void paint(ui::point p, img::image& canvas) override;

 private:
  std::int32_t start_w_ = 0, start_h_ = 0;
};

// Moves the crop's edges, keeping at least one source pixel each way; one undo record.
class crop2_drag_handler final : public layer_handle_drag {
 public:
  crop2_drag_handler(viewer_input& viewer, std::int32_t x_side, std::int32_t y_side,
                     ui::cursor_handle cursor);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 private:
  void set_rect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

  math::point2<std::int32_t> start_center_{}, start_size_{};
  std::int64_t left0_ = 0, top0_ = 0, right0_ = 0, bottom0_ = 0;
  std::int32_t nx_ = 0, dx_ = 1, ny_ = 0, dy_ = 1;
};

}  // namespace vkr

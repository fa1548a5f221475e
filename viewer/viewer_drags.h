// The drags the viewer body starts: pan, zoom, volume, frame scrub and flick, layer and crop
// window moves, brush strokes, brush size and softness, and the brush colour pick. Every move
// recomputes from the values saved when the drag began, so a repeated point changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace vkr {

class viewer_input;

// Milliseconds of a clock that may wrap; the scrub's flick test measures with it.
using millisecond_clock = std::function<std::uint32_t()>;
millisecond_clock system_milliseconds();

// A drag that shows the arrow and paints nothing, and ends with a last move.
class viewer_drag : public ui::drag_handler {
 public:
  virtual ~viewer_drag() = default;
  void end(ui::point p) override { move(p); }
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}
};

// The Ctrl axis lock of the layer and crop moves: 0 free, 1 horizontal only, 2 vertical only.
// Chooses an axis at the first Ctrl move (horizontal when |d.y| < |d.x|, else vertical),
// frees both when Ctrl is up, and zeroes the locked-out component of d.
void apply_axis_lock(std::int32_t& lock, bool ctrl, math::point2<std::int32_t>& d);

class pan_drag_handler final : public viewer_drag {
 public:
  explicit pan_drag_handler(viewer_input& viewer);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 private:
  viewer_input& viewer_;
  state& s_;
  math::point2<std::int32_t> start_pan_;
  ui::point start_{};
};

class zoom_drag_handler final : public viewer_drag {
 public:
  // extent: the main view extent that keeping the anchor point uses.
  zoom_drag_handler(state& s, ui::point extent, ui::point anchor, bool keep_point);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void cancel() override;
  bool keeps_point() const { return keep_point_; }

 private:
  state& s_;
  ui::point extent_;
  ui::point anchor_;
  bool keep_point_;
  double start_scale_;
  math::point2<double> start_pan_;
  std::int32_t start_x_ = 0;
};

class volume_drag_handler final : public viewer_drag {
 public:
  volume_drag_handler(state& s, ui::point p);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void cancel() override;

 private:
  state& s_;
  std::int32_t start_volume_;
  std::int32_t start_x_ = 0;
};

// Eight pixels a frame; a quick vertical flick starts or stops playback instead.
class pv_frame_drag_handler final : public viewer_drag {
 public:
  static constexpr std::uint32_t flick_time = 1500;  // ms
  static constexpr std::int32_t flick_distance = 24;

  explicit pv_frame_drag_handler(state& s, millisecond_clock clock = system_milliseconds());
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 private:
  void resume();

  state& s_;
  millisecond_clock clock_;
  double start_frame_;
  ui::point start_{};
  std::uint32_t start_time_ = 0;
  bool was_forward_ = false;
  bool was_backward_ = false;
};

// Moves every selected layer with the pointer in whole composition pixels; one undo record.
class layer_drag_handler final : public viewer_drag {
 public:
  explicit layer_drag_handler(viewer_input& viewer);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 private:
  viewer_input& viewer_;
  state& s_;
  math::point2<std::int32_t> applied_{0, 0};
  ui::point start_{};
  std::int32_t axis_lock_ = 0;
};

// Moves the single selected layer's crop window in source pixels; one undo record.
class crop_drag_handler final : public viewer_drag {
 public:
  explicit crop_drag_handler(viewer_input& viewer);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 private:
  track_info* layer();

  viewer_input& viewer_;
  state& s_;
  std::size_t index_;
  math::point2<std::int32_t> start_center_{};
  std::int32_t nx_ = 0, dx_ = 1, ny_ = 0, dy_ = 1;
  ui::point start_{};
  std::int32_t axis_lock_ = 0;
};

// Dabs along a smooth curve through the pointer positions, about one step apart.
class pv_brush_drag_handler final : public viewer_drag {
 public:
  // Puts one dab at a position relative to the viewer's centre; the state's brush by default.
  using dab_sink = std::function<void(math::point2<double>, bool erase)>;
  // center: the viewer's centre, from which the dab positions are measured.
  pv_brush_drag_handler(state& s, ui::point center, bool erase, dab_sink dab = {});
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point) override {}
  void cancel() override {}
  ui::cursor_handle cursor(ui::point) override { return platform::cursor_shape::cross; }

  double step() const { return step_; }
  bool erases() const { return erase_; }

 private:
  math::point2<double> offset(ui::point p) const;

  state& s_;
  ui::point center_;
  bool erase_;
  dab_sink dab_;
  double step_;
  ui::point last_{};
  math::point2<double> current_{}, previous_{};
};

// Brush size with the horizontal movement, softness with the vertical; the viewer shows the
// stamp where the drag began and a hint at the pointer.
class pv_brush_size_handler final : public viewer_drag {
 public:
  static constexpr lib::color preview_color{255, 251, 174, 23};

  pv_brush_size_handler(state& s, bool preview);
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void cancel() override;
  void paint(ui::point p, img::image& canvas) override;

 private:
  state& s_;
  bool preview_;
  std::int32_t start_size_, start_softness_;
  ui::point start_{};
  ui::point anchor_{};
  bool anchored_ = false;
};

// The brush size drag of the brush tab's preview control, which shows the brush itself.
std::shared_ptr<ui::drag_handler> make_brush_size_handler(state& s, bool preview);

// The brush colour follows the canvas pixel under the pointer, its opacity kept.
class pv_brush_color_handler final : public viewer_drag {
 public:
  explicit pv_brush_color_handler(viewer_input& viewer);
  void begin(ui::point) override {}
  void move(ui::point p) override;
  void cancel() override;

 private:
  viewer_input& viewer_;
  lib::color saved_{255, 0, 0, 0};
};

}  // namespace vkr

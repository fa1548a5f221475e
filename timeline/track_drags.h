// The drags of the track rows: moving a layer (or the selection) in time and in the stack,
// trimming the in or the out point, shifting the content under a fixed place on the
// timeline, and sweeping the visibility over several rows. Each keeps what it found at the
// press, so that a cancel puts it back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/ui/toolkit.h"
#include "state/state.h"

namespace vkr::timeline {

// Offsets from the press point; begin stores it.
class track_drag : public ui::drag_handler {
 public:
  void begin(ui::point p) override { press_ = p; }
  void end(ui::point p) override { move(p); }
  ui::cursor_handle cursor(ui::point) override { return std::nullopt; }
  void paint(ui::point, img::image&) override {}
  virtual ~track_drag() = default;

 protected:
  ui::point press_{0, 0};
};

// The span of a layer's bar on the ruler and the top of its row: what the body drags outline.
struct bar_span {
  int left = 0;  // the ruler's left edge
  int row_top = 0;
  double pixels_per_frame = 1.0;
  std::int32_t start = 0;
  std::int32_t loop_end = 0;
};

// The one selected layer: shifted in time live, moved in the stack on release; one undo step.
class ta_body_drag_handler final : public track_drag {
 public:
  ta_body_drag_handler(vkr::state& s, std::int32_t index, const bar_span& span);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;
  void paint(ui::point p, img::image& canvas) override;

  std::int32_t applied() const { return applied_; }
  std::int32_t row_offset() const { return row_offset_; }

 private:
  vkr::state& s_;
  std::int32_t i_;
  bar_span span_;
  std::int32_t frames_ = 0, applied_ = 0, row_offset_ = 0;
};

// Several selected layers: shifted together in time; one undo step on release.
class ta_body_drag_handler2 final : public track_drag {
 public:
  ta_body_drag_handler2(vkr::state& s, const bar_span& span);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;
  void paint(ui::point p, img::image& canvas) override;

 private:
  vkr::state& s_;
  bar_span span_;
  std::int32_t frames_ = 0, applied_ = 0;
};

// The in point (what = in), the out point (out), or both together (content).
class ta_point_drag final : public track_drag {
 public:
  enum class what { in, out, content };
  // The layer is named by its id, so a layer removed meanwhile is left alone.
  ta_point_drag(vkr::state& s, std::int32_t layer_id, double pixels_per_frame,
                ui::cursor_handle cursor, what w);
  void move(ui::point p) override;
  void cancel() override;
  ui::cursor_handle cursor(ui::point) override { return cursor_; }

 private:
  track_info* layer();
  vkr::state& s_;
  std::int32_t id_;
  double s_px_;
  ui::cursor_handle cursor_;
  what what_;
  std::int32_t i0_ = 0, o0_ = 0;
};

using ta_in_drag_handler = ta_point_drag;
using ta_out_drag_handler = ta_point_drag;
using ta_inout_drag_handler = ta_point_drag;

// Drags over the eye column: the rows from the pressed one to the pointer take the pressed
// row's new visibility; more than 40 pixels sideways undoes the sweep.
class ta_visible_drag_handler final : public track_drag {
 public:
  ta_visible_drag_handler(vkr::state& s, std::int32_t index, std::int32_t first_row,
                          std::int32_t rows_shown);
  void move(ui::point p) override;
  void cancel() override;

 private:
  void restore();
  vkr::state& s_;
  std::int32_t i_, first_, shown_;
  bool value_ = true;
  std::vector<std::uint8_t> saved_;
};

// ui::fill_rect without the worker pool: the rows' fills are small, and waking threads for
// each costs more than the fill.
void fill_rows(img::image& canvas, const math::rect& r, const lib::color& color);

// The drop preview's outline: light top and left, dark bottom and right.
void draw_drop_outline(img::image& canvas, const math::rect& r);

}  // namespace vkr::timeline

// The drags the timeline strip starts: the time cursor, the work area and its two markers, the
// composition's start and end handles, and the frame-rate edit. None records an undo step.
#pragma once

#include <memory>

#include "shell/ui/toolkit.h"
#include "timeline/timeline_model.h"

namespace vkr::timeline {

// Pointer offsets beyond this many pixels above or below the reference line count as no
// horizontal movement, so the user can back out of a drag.
inline constexpr int vertical_cancel_limit = 64;

class timeline_drag : public ui::drag_handler {
 public:
  timeline_drag(timeline_model& model, double frames_per_pixel, ui::cursor_handle cursor)
      : model_(model), frames_per_pixel_(frames_per_pixel), cursor_(cursor) {}
  virtual ~timeline_drag() = default;

  void begin(ui::point p) override { press_ = p; }
  void end(ui::point p) override { move(p); }
  ui::cursor_handle cursor(ui::point) override { return cursor_; }
  void paint(ui::point, img::image&) override {}

 protected:
  // The horizontal offset from the press, 0 while the pointer is beyond the vertical limit
  // of reference_y.
  int dx(ui::point p, int reference_y) const;
  bool beyond(ui::point p, int reference_y) const;
  std::int64_t frames(int pixels) const;

  timeline_model& model_;
  double frames_per_pixel_;
  ui::cursor_handle cursor_;
  ui::point press_;
};

// Scrubs the time cursor by the pointer's offset; resumes playback afterwards when set to.
class cursor_drag : public timeline_drag {
 public:
  cursor_drag(timeline_model& model, double frames_per_pixel);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;

 protected:
  void resume();
  double c0_;
  bool forward_, backward_;
};

// Puts the time cursor on the frame under the pointer, from the press on.
class ruler_drag : public cursor_drag {
 public:
  ruler_drag(timeline_model& model, double frames_per_pixel, ui::point ruler_start);
  void begin(ui::point p) override;
  void move(ui::point p) override;

 private:
  ui::point ruler_start_;
};

// The work-area start, its end, and the whole work area (middle button).
class work_area_drag : public timeline_drag {
 public:
  enum class what { in, out, whole };
  work_area_drag(timeline_model& model, double frames_per_pixel, ui::cursor_handle cursor, what w);
  void move(ui::point p) override;
  void cancel() override;

 private:
  what what_;
  std::int32_t i0_, e0_;
};

// The composition's start or end handle: nothing changes until the release.
class handle_drag : public timeline_drag {
 public:
  struct preview_mark {
    int x;       // the handle's previewed position on the ruler line
    int number;  // the frame shown beside it, frame base included
  };
  handle_drag(timeline_model& model, double frames_per_pixel, ui::cursor_handle cursor,
              bool end_handle, ui::point ruler_point);
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override {}
  // The handle at its previewed place and the frame number there, over the interface.
  void paint(ui::point p, img::image& canvas) override;
  preview_mark preview() const;

 private:
  bool end_handle_;
  ui::point ruler_point_;
  int offset_ = 0;
};

// The frame-rate edit: 10 hundredths a pixel, or 0.5 with Shift or Alt held at the press.
class fps_drag : public timeline_drag {
 public:
  fps_drag(timeline_model& model, bool fine);
  void move(ui::point p) override;
  void cancel() override;

 private:
  std::int32_t f0_;
  double step_;
};

}  // namespace vkr::timeline

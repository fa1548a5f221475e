// The timeline drags.
#include "timeline/drags.h"

#include <algorithm>
#include <cstdlib>

#include "color/composite.h"
#include "foundation/image_pack.h"
#include "foundation/saturate.h"
#include "shell/ui/drawing.h"
#include "timeline/ruler.h"

namespace vkr::timeline {

// Turns pointer offsets into model changes. A drag reads its starting values from the model when
// constructed, takes the press in begin, and computes each move from those values rather than from
// the last move, so rounding never builds up and backing out restores the start. The handle drags
// differ: they keep only an offset for the preview and change the model in end.
bool timeline_drag::beyond(ui::point p, int reference_y) const {
  // An offset of exactly 64 pixels still counts as inside; 65 does not.
  return std::abs(p.y - reference_y) > vertical_cancel_limit;
}

int timeline_drag::dx(ui::point p, int reference_y) const {
  return beyond(p, reference_y) ? 0 : p.x - press_.x;
}

std::int64_t timeline_drag::frames(int pixels) const { return nearest(pixels * frames_per_pixel_); }

cursor_drag::cursor_drag(timeline_model& model, double frames_per_pixel)
    : timeline_drag(model, frames_per_pixel, std::nullopt),
      c0_(model.current_frame()),
      forward_(model.is_playing_forward()),
      backward_(model.is_playing_backward()) {}

void cursor_drag::move(ui::point p) {
  if (beyond(p, press_.y)) return model_.set_current_frame(c0_);
  // The starting frame may be fractional and is added before rounding, so a move lands on a whole
  // frame: 10.4 plus 3 pixels at 0.4 is 11.6, giving 12. Backing out and cancelling restore the
  // exact fraction.
  model_.set_current_frame(double(nearest(dx(p, press_.y) * frames_per_pixel_ + c0_)));
}

void cursor_drag::end(ui::point p) {
  move(p);
  resume();
}

void cursor_drag::cancel() {
  model_.set_current_frame(c0_);
  resume();
}

// The direction was read at construction, so whatever the drag did to playback in between does not
// matter here.
void cursor_drag::resume() {
  if (!model_.continue_playback_after_drag()) return;
  if (forward_)
    model_.play_forward();
  else if (backward_)
    model_.play_backward();
}

ruler_drag::ruler_drag(timeline_model& model, double frames_per_pixel, ui::point ruler_start)
    : cursor_drag(model, frames_per_pixel), ruler_start_(ruler_start) {}

void ruler_drag::begin(ui::point p) {
  press_ = p;
  // The press alone already places the cursor, without waiting for a movement.
  move(p);
}

// Both the frame and the vertical limit are measured from the ruler's start, not from the press:
// 30 pixels past it at 0.5 frames a pixel is frame 15.
void ruler_drag::move(ui::point p) {
  if (beyond(p, ruler_start_.y)) return model_.set_current_frame(c0_);
  model_.set_current_frame(double(nearest((p.x - ruler_start_.x) * frames_per_pixel_)));
}

work_area_drag::work_area_drag(timeline_model& model, double frames_per_pixel,
                               ui::cursor_handle cursor, what w)
    : timeline_drag(model, frames_per_pixel, cursor),
      what_(w),
      i0_(model.work_area_in()),
      e0_(model.work_area_out()) {}

void work_area_drag::move(ui::point p) {
  // This restores both markers but does not finish the drag; a pointer that comes back within the
  // limit moves them again from i0_ and e0_.
  if (beyond(p, press_.y)) return cancel();
  const auto d = frames(p.x - press_.x);
  switch (what_) {
    case what::in:
      // Restoring the end first undoes a push an earlier move made.
      model_.set_work_area_out(e0_);
      model_.set_work_area_in(std::int32_t(i0_ + d));
      break;
    case what::out:
      // The start goes back first here, mirroring the case above.
      model_.set_work_area_in(i0_);
      model_.set_work_area_out(std::int32_t(e0_ + d));
      break;
    case what::whole: {
      // The work area keeps its length and stops at either end of the composition.
      std::int64_t start = i0_ + d, end;
      const std::int64_t n = model_.length();
      // With a work area of 10 to 30 in a length of 100, a shift of -15 gives 0 to 20 and a shift
      // of 80 gives 80 to 100.
      if (start < 0) {
        start = 0;
        end = e0_ - i0_;
      } else {
        end = e0_ + d;
        if (end > n) {
          end = n;
          start = i0_ + n - e0_;
        }
      }
      // The end is set last, so a push from setting the start does not survive.
      model_.set_work_area_in(std::int32_t(start));
      model_.set_work_area_out(std::int32_t(end));
      break;
    }
  }
}

void work_area_drag::cancel() {
  // The marker being dragged goes back last, which overrides any push caused by restoring its
  // partner.
  if (what_ == what::in) {
    model_.set_work_area_out(e0_);
    model_.set_work_area_in(i0_);
  } else {
    model_.set_work_area_in(i0_);
    model_.set_work_area_out(e0_);
  }
}

handle_drag::handle_drag(timeline_model& model, double frames_per_pixel, ui::cursor_handle cursor,
                         bool end_handle, ui::point ruler_point)
    : timeline_drag(model, frames_per_pixel, cursor),
      end_handle_(end_handle),
      ruler_point_(ruler_point) {}

// Beyond the vertical limit the offset is 0, so a release there applies a change of zero frames.
void handle_drag::move(ui::point p) { offset_ = dx(p, press_.y); }

void handle_drag::end(ui::point p) {
  move(p);
  const auto k = frames(offset_);
  if (end_handle_) {
    // The new length is at least 10 frames: 50 with a change of -45 gives 10, not 5. The sum is in
    // 64 bits, so a long drag cannot overflow before the clamp.
    const std::int64_t n = std::clamp<std::int64_t>(model_.length() + k, 10, INT32_MAX);
    model_.set_length(std::int32_t(n), true);
  } else {
    model_.trim_start(lib::saturate_int32(k));
  }
}

handle_drag::preview_mark handle_drag::preview() const {
  const auto k = frames(offset_);
  if (end_handle_) {
    const std::int64_t n = model_.length();
    // Uses the same minimum as end, so the mark stops where the release would. For length 100 at 2
    // frames a pixel, 60 pixels to the left asks for -120 frames, but c stays 10 and the mark
    // moves only 45 pixels.
    const std::int64_t c = std::max<std::int64_t>(10, n + k);
    const int x = ruler_point_.x + int(nearest((c - n) / frames_per_pixel_));
    return {x, int(model_.frame_base() + c)};
  }
  // The mark follows the clamped trim, not the pointer.
  const std::int32_t t = model_.clamp_trim(lib::saturate_int32(k));
  const int x = ruler_point_.x + int(nearest(t / frames_per_pixel_));
  return {x, model_.frame_base() + t};
}

void handle_drag::paint(ui::point, img::image& canvas) {
  // The handle's own picture stays in the strip; this one shows where the release puts it.
  const preview_mark m = preview();
  const int y = ruler_point_.y;
  const char* name = end_handle_ ? "tm_handle_right_drag.tga" : "tm_handle_left_drag.tga";
  if (const img::image* picture = named_image(name))
    ui::draw_image(canvas, *picture, {m.x + (end_handle_ ? 4 : -4), y});
  const std::string number = std::to_string(m.number);
  // Only the number is kept inside the canvas; the picture may run off it. The inner max keeps the
  // clamp's range valid for a canvas of width 0.
  const int x = std::clamp(m.x, 0, std::max(0, canvas.width - 1));
  ::draw_tooltip(std::u16string(number.begin(), number.end()), canvas, {x, y});
}

fps_drag::fps_drag(timeline_model& model, bool fine)
    : timeline_drag(model, 1.0, std::nullopt), f0_(model.fps()), step_(fine ? 0.5 : 10.0) {}

void fps_drag::move(ui::point p) {
  // Ten pixels add 100 to the starting rate, or 5 in fine mode. Beyond the vertical limit dx is 0,
  // which gives the starting rate back.
  model_.set_fps(std::int32_t(nearest(dx(p, press_.y) * step_) + f0_));
}

void fps_drag::cancel() { model_.set_fps(f0_); }

}  // namespace vkr::timeline

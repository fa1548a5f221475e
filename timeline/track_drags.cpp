// The track rows' drags over the player state.
#include "timeline/track_drags.h"

#include <algorithm>
#include <cstdlib>

#include "color/draw.h"
#include "color/span_painters.h"
#include "foundation/saturate.h"
#include "state/timeline_undo.h"
#include "timeline/ruler.h"

namespace vkr::timeline {

namespace {

// Turns pointer travel since the press into edits of the player state: time shifts, stack moves,
// in and out points, and layer visibility. The press point is stored by begin, which must
// therefore come before move. The body drags send the state just the difference from what they
// have already applied, while the point and visibility drags recompute from values saved at
// construction. The body drags record an undo step on release, and cancel takes back the applied
// shift or writes saved values back. Previews are drawn through the clipped fills below.
constexpr lib::color outline_light{255, 108, 193, 249};
constexpr lib::color outline_dark{255, 47, 85, 126};
constexpr lib::color band_fill{192, 0, 0, 0};

std::int32_t frames_of(int pixels, double pixels_per_frame) {
  return std::int32_t(nearest(pixels / pixels_per_frame));
}

// The moved span of the bar, x from start to loop end shifted by frames.
math::rect moved_span(const bar_span& b, std::int32_t frames, int top, int height) {
  const int x0 = b.left + int(nearest((double(frames) + b.start) * b.pixels_per_frame));
  // The extra pixel makes the exclusive right edge cover the loop end's own column: left 100, 2
  // pixels per frame, loop end 20 and a shift of 5 give 151.
  const int x1 = b.left + int(nearest((double(frames) + b.loop_end) * b.pixels_per_frame)) + 1;
  return {x0, top, x1, top + height};
}

}  // namespace

void fill_rows(img::image& canvas, const math::rect& r, const lib::color& color) {
  const int x0 = std::max(r.x0, 0), x1 = std::min(r.x1, canvas.width);
  const int y0 = std::max(r.y0, 0), y1 = std::min(r.y1, canvas.height);
  // A negative width would convert to a huge size_t below. An empty height needs no test, since
  // the loop then never runs.
  if (x0 >= x1 || color.a == 0) return;
  for (int y = y0; y < y1; ++y)
    img::fill_span(color, canvas, std::size_t(y) * std::size_t(canvas.width) + std::size_t(x0),
                   std::size_t(x1 - x0));
}

void draw_drop_outline(img::image& canvas, const math::rect& r) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  fill_rows(canvas, {r.x0, r.y0, r.x1, r.y0 + 1}, outline_light);
  fill_rows(canvas, {r.x0, r.y0, r.x0 + 1, r.y1}, outline_light);
  // The dark edges start one pixel in, so the bottom left and top right corners stay light.
  fill_rows(canvas, {r.x0 + 1, r.y1 - 1, r.x1, r.y1}, outline_dark);
  fill_rows(canvas, {r.x1 - 1, r.y0 + 1, r.x1, r.y1 - 1}, outline_dark);
}

// ---- one layer

ta_body_drag_handler::ta_body_drag_handler(vkr::state& s, std::int32_t index, const bar_span& span)
    : s_(s), i_(index), span_(span) {}

void ta_body_drag_handler::move(ui::point p) {
  frames_ = frames_of(p.x - press_.x, span_.pixels_per_frame);
  // Rows are 20 pixels high and the division truncates toward zero: 45 pixels down give 2, 19
  // pixels up give 0.
  row_offset_ = (p.y - press_.y) / 20;
  if (frames_ != applied_) {
    // Earlier moves have already shifted the layer, so going from 5 to 8 frames sends 3.
    s_.shift_layer(i_, lib::saturate_int32(std::int64_t{frames_} - applied_));
    applied_ = frames_;
  }
}

void ta_body_drag_handler::end(ui::point p) {
  move(p);
  if (i_ < 0 || std::size_t(i_) >= s_.layer_count()) return;
  // Read before the stack move, while i_ still names the dragged layer; the undo step finds it by
  // this id.
  const std::int32_t id = s_.layer_at(std::size_t(i_)).id;
  const std::int64_t to = std::int64_t{i_} + row_offset_;
  // A drop outside the stack gives up the row move but keeps the time shift.
  if (to < 0 || to >= std::int64_t(s_.layer_count())) row_offset_ = 0;
  if (row_offset_ != 0) s_.move_layer(i_, row_offset_);
  if (applied_ != 0 || row_offset_ != 0)
    s_.set_undo(std::make_shared<undo_move_in_timeline>(id, -applied_, -row_offset_));
}

// The stack order is untouched until end, so the time shift is all there is to take back. Clearing
// applied_ makes a second cancel do nothing.
void ta_body_drag_handler::cancel() {
  if (applied_ != 0) s_.shift_layer(i_, -applied_);
  applied_ = 0;
}

void ta_body_drag_handler::paint(ui::point, img::image& canvas) {
  const int k = row_offset_;
  const int top = span_.row_top;
  if (k == 0) {
    draw_drop_outline(canvas, moved_span(span_, frames_, top, 20));
    return;
  }
  const std::int64_t target = std::int64_t{i_} + k;
  if (target < 0 || target >= std::int64_t(s_.layer_count())) return;
  // The band straddles the edge of the target row the layer would land beside.
  const int band_top = k < 0 ? top + 20 * k - 5 : top + 20 * k + 14;
  // With top at 100, one row up gives 75 to 84 around the edge at 80, and one row down gives 134
  // to 143 around the edge at 140.
  const auto band = moved_span(span_, frames_, band_top, 9);
  fill_rows(canvas, band, band_fill);
  draw_drop_outline(canvas, band);
}

// ---- the selection

ta_body_drag_handler2::ta_body_drag_handler2(vkr::state& s, const bar_span& span)
    : s_(s), span_(span) {}

void ta_body_drag_handler2::move(ui::point p) {
  frames_ = frames_of(p.x - press_.x, span_.pixels_per_frame);
  if (frames_ != applied_) {
    s_.shift_selected_layers(lib::saturate_int32(std::int64_t{frames_} - applied_));
    applied_ = frames_;
  }
}

void ta_body_drag_handler2::end(ui::point p) {
  move(p);
  if (applied_ != 0)
    s_.set_undo(std::make_shared<undo_multiple_move_in_timeline>(s_.selection(), -applied_));
}

void ta_body_drag_handler2::cancel() {
  if (applied_ != 0) s_.shift_selected_layers(-applied_);
  applied_ = 0;
}

void ta_body_drag_handler2::paint(ui::point, img::image& canvas) {
  draw_drop_outline(canvas, moved_span(span_, frames_, span_.row_top, 20));
}

// ---- in and out points

ta_point_drag::ta_point_drag(vkr::state& s, std::int32_t layer_id, double pixels_per_frame,
                             ui::cursor_handle cursor, what w)
    : s_(s), id_(layer_id), s_px_(pixels_per_frame), cursor_(cursor), what_(w) {
  if (const track_info* l = layer()) {
    i0_ = l->in_point();
    o0_ = l->out_point();
  }
}

// Looked up afresh on each call, because the index can change during the drag. An index at or past
// the layer count means the layer is gone.
track_info* ta_point_drag::layer() {
  const std::size_t i = s_.index_of_layer_id(id_);
  return i < s_.layer_count() ? &s_.layer_at(i) : nullptr;
}

void ta_point_drag::move(ui::point p) {
  track_info* l = layer();
  if (!l) return;
  const std::int32_t d = frames_of(p.x - press_.x, s_px_);
  switch (what_) {
    case what::in:
      l->set_in_point(lib::saturate_int32(std::int64_t{i0_} + d));
      break;
    case what::out:
      l->set_out_point(lib::saturate_int32(std::int64_t{o0_} + d));
      break;
    case what::content: {
      // The out point follows the clamped in point, so the distance between them survives at the
      // ends: in 10, out 50 and d -30 give 0 and 40.
      const std::int64_t in = std::clamp<std::int64_t>(std::int64_t{i0_} + d, 0, l->length() - 1);
      l->set_in_out(std::int32_t(in), lib::saturate_int32(o0_ + in - i0_));
      break;
    }
  }
}

void ta_point_drag::cancel() {
  if (track_info* l = layer()) l->set_in_out(i0_, o0_);
}

// ---- the visibility sweep

ta_visible_drag_handler::ta_visible_drag_handler(vkr::state& s, std::int32_t index,
                                                 std::int32_t first_row, std::int32_t rows_shown)
    : s_(s), i_(index), first_(first_row), shown_(rows_shown) {
  if (i_ >= 0 && std::size_t(i_) < s_.layer_count()) value_ = !s_.layer_at(std::size_t(i_)).visible;
  for (std::int32_t k = 0; k < shown_; ++k) {
    const std::size_t r = std::size_t(first_ + k);
    // Rows past the last layer get a 0 too, so entry k stays matched to row first_ + k.
    saved_.push_back(r < s_.layer_count() && s_.layer_at(r).visible ? 1 : 0);
  }
}

void ta_visible_drag_handler::restore() {
  for (std::int32_t k = 0; k < shown_; ++k) {
    const std::size_t r = std::size_t(first_ + k);
    if (r < s_.layer_count()) s_.layer_at(r).visible = saved_[std::size_t(k)] != 0;
  }
}

void ta_visible_drag_handler::move(ui::point p) {
  // Starting from the saved state gives rows the pointer has left their old visibility back.
  restore();
  if (std::abs(p.x - press_.x) > 40) return;
  const int dy = p.y - press_.y;
  // The sweep steps a row every 19 pixels, switching halfway: dy 9 gives 0, dy 10 gives 1 and dy
  // -10 gives -1.
  const int last = dy >= 0 ? (dy + 9) / 19 : (dy - 9) / 19;
  const int step = last >= 0 ? 1 : -1;
  for (int k = 0;; k += step) {
    const std::int64_t r = std::int64_t{i_} + k;
    if (r >= first_ && r < std::int64_t{first_} + shown_ && r < std::int64_t(s_.layer_count())) {
      track_info& l = s_.layer_at(std::size_t(r));
      l.visible = value_;
      if (value_ && l.opacity == 0) l.opacity = 100;
    }
    // Tested after the row is handled, so the pressed row is included even when last is 0.
    if (k == last) break;
  }
}

void ta_visible_drag_handler::cancel() { restore(); }

}  // namespace vkr::timeline

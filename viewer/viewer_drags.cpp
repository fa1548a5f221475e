// The viewer body's drags: each keeps its start values and recomputes from them.
#include "viewer/viewer_drags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color/draw.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "platform/clock.h"
#include "shell/ui/drawing.h"
#include "state/layer_move_undo.h"
#include "state/undo_records.h"
#include "viewer/viewer_input.h"

namespace vkr {

// Turns pointer drags in the viewer into changes of the player state. begin stores the pointer
// where a handler measures movement from it, so it must come before move. Pan, zoom, volume,
// frame, crop and brush-size drags compute each new value from the starting one, which cancel puts
// back. The layer move instead sends the state differences, and the brush stroke advances from its
// last dab. Layer and crop moves register their undo record in end, after a last move to the
// release point.
millisecond_clock system_milliseconds() {
  return [] { return static_cast<std::uint32_t>(platform::milliseconds()); };
}

// lock is 0 while undecided, 1 for horizontal and 2 for vertical movement. The first call with
// ctrl held decides and later ones keep it: (5, 3) sets 1 and gives (5, 0), and a later (5, 40)
// still gives (5, 0). A tie picks vertical; letting go of ctrl clears the choice.
void apply_axis_lock(std::int32_t& lock, bool ctrl, math::point2<std::int32_t>& d) {
  if (!ctrl) {
    lock = 0;
    return;
  }
  if (lock == 0) lock = std::llabs(d.y) < std::llabs(d.x) ? 1 : 2;
  if (lock == 1) d.y = 0;
  if (lock == 2) d.x = 0;
}

namespace {

// The subtraction is done in 64 bits because two far-apart 32-bit coordinates could overflow.
math::point2<std::int32_t> difference(ui::point a, ui::point b) {
  return {static_cast<std::int32_t>(std::int64_t{a.x} - b.x),
          static_cast<std::int32_t>(std::int64_t{a.y} - b.y)};
}

}  // namespace

// ---- pan

pan_drag_handler::pan_drag_handler(viewer_input& viewer)
    : viewer_(viewer), s_(viewer.player()), start_pan_(s_.pan_rounded()) {}

void pan_drag_handler::begin(ui::point p) {
  start_ = p;
  viewer_.set_pan_drag_active(true);
}

void pan_drag_handler::move(ui::point p) {
  // The whole movement since begin is converted each time, so rounding in the conversion does not
  // add up over many moves.
  math::point2<std::int32_t> d = difference(p, start_);
  s_.view_to_image(d);
  s_.set_pan_point(start_pan_.x + d.x, start_pan_.y + d.y);
}

void pan_drag_handler::end(ui::point p) {
  move(p);
  viewer_.set_pan_drag_active(false);
}

void pan_drag_handler::cancel() {
  s_.set_pan_point(start_pan_.x, start_pan_.y);
  viewer_.set_pan_drag_active(false);
}

// ---- zoom

zoom_drag_handler::zoom_drag_handler(state& s, ui::point extent, ui::point anchor, bool keep_point)
    : s_(s),
      extent_(extent),
      anchor_(anchor),
      keep_point_(keep_point),
      start_scale_(s.vertical_zoom()),
      start_pan_(s.pan()) {}

void zoom_drag_handler::begin(ui::point p) { start_x_ = p.x; }

void zoom_drag_handler::move(ui::point p) {
  // A hundred pixels to the right add 1.0 to the scale: from 0.5, fifty pixels give 1.0.
  s_.set_zoom(start_scale_ + (double(p.x) - start_x_) / 100);
  // This follows set_zoom and gets the starting pan and scale, so it does not build on the results
  // of earlier moves.
  if (keep_point_) keep_view_point(s_, extent_, anchor_, start_pan_, start_scale_);
}

void zoom_drag_handler::cancel() {
  s_.set_zoom(start_scale_);
  s_.set_pan(start_pan_);
}

// ---- volume

volume_drag_handler::volume_drag_handler(state& s, ui::point) : s_(s), start_volume_(s.volume()) {}

void volume_drag_handler::begin(ui::point p) { start_x_ = p.x; }

void volume_drag_handler::move(ui::point p) {
  // One pixel is one volume unit, summed in 64 bits. From 40, a hundred pixels to the right give
  // 140, which is passed on as 101.
  const std::int64_t v = std::int64_t{start_volume_} + p.x - start_x_;
  s_.set_volume(static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1, 101)));
}

void volume_drag_handler::cancel() { s_.set_volume(start_volume_); }

// ---- frame scrub and flick

pv_frame_drag_handler::pv_frame_drag_handler(state& s, millisecond_clock clock)
    : s_(s), clock_(std::move(clock)), start_frame_(s.current_frame()) {}

void pv_frame_drag_handler::begin(ui::point p) {
  start_ = p;
  start_time_ = clock_();
  // The playing direction is read before the frame is set, as that call may affect playback;
  // resume and the flick both rely on it.
  was_forward_ = s_.is_playing_forward();
  was_backward_ = s_.is_playing_backward();
  s_.set_current_frame(start_frame_);
}

void pv_frame_drag_handler::move(ui::point p) {
  // Eight pixels are one frame, so twenty pixels to the right move 2.5 frames on.
  s_.set_current_frame(start_frame_ + (double(p.x) - start_.x) * 0.125);
}

void pv_frame_drag_handler::resume() {
  if (!s_.continue_playback_after_drag()) return;
  if (was_forward_)
    s_.play_forward();
  else if (was_backward_)
    s_.play_backward();
}

void pv_frame_drag_handler::end(ui::point p) {
  // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 4 is 10.
  const std::uint32_t dt = clock_() - start_time_;
  const std::int64_t dx = std::int64_t{p.x} - start_.x, dy = std::int64_t{p.y} - start_.y;
  const bool flick =
      dt < flick_time && std::llabs(dy) >= flick_distance && std::llabs(dx) < std::llabs(dy);
  if (!flick) {
    move(p);
    resume();
    return;
  }
  // A flick drops any scrubbing done on the way. It skips resume, since its direction alone
  // decides whether playback starts.
  s_.set_current_frame(start_frame_);
  // Up plays forward, down backward; the same flick during that playback leaves it stopped.
  if (dy < 0 && !was_forward_) s_.play_forward();
  if (dy > 0 && !was_backward_) s_.play_backward();
}

void pv_frame_drag_handler::cancel() {
  s_.set_current_frame(start_frame_);
  resume();
}

// ---- layer move

layer_drag_handler::layer_drag_handler(viewer_input& viewer)
    : viewer_(viewer), s_(viewer.player()) {}

void layer_drag_handler::begin(ui::point p) {
  start_ = p;
  viewer_.set_layer_drag_active(true);
}

void layer_drag_handler::move(ui::point p) {
  math::point2<std::int32_t> d = difference(p, start_);
  s_.view_to_image(d);
  apply_axis_lock(axis_lock_, modifier_down(1), d);
  // The state moves layers relatively, so only the change since the last call is sent: with 10
  // applied and a total of 12, it gets 2. If the axis lock turns a total of 7 into 0, it gets -7,
  // which takes back the earlier shift.
  s_.offset_selected_layers({d.x - applied_.x, d.y - applied_.y});
  applied_ = d;
}

void layer_drag_handler::end(ui::point p) {
  move(p);
  viewer_.set_layer_drag_active(false);
  // The record holds the reverse of the total shift, so the last move has to run first.
  s_.set_undo(
      std::make_shared<undo_layer_move>(s_, math::point2<std::int32_t>{-applied_.x, -applied_.y}));
}

void layer_drag_handler::cancel() {
  s_.offset_selected_layers({-applied_.x, -applied_.y});
  // Clearing the total makes a repeated cancel shift nothing.
  applied_ = {0, 0};
  viewer_.set_layer_drag_active(false);
}

// ---- crop window move

crop_drag_handler::crop_drag_handler(viewer_input& viewer)
    : viewer_(viewer), s_(viewer.player()), index_(s_.selected_layer_index()) {
  if (const track_info* l = layer()) {
    start_center_ = {l->crop_x, l->crop_y};
    l->scale_factors(s_.zoom(), s_.vertical_zoom(), 0, true, nx_, dx_, ny_, dy_);
  }
}

// Looked up on every use rather than kept as a pointer, because the list may change during the
// drag; null when the index is past its end.
track_info* crop_drag_handler::layer() {
  return index_ < s_.layer_count() ? &s_.layer_at(index_) : nullptr;
}

void crop_drag_handler::begin(ui::point p) {
  start_ = p;
  viewer_.set_layer_drag_active(true);
}

void crop_drag_handler::move(ui::point p) {
  track_info* l = layer();
  if (!l) return;
  // Window pixels are divided by the layer's scale and truncated: at 1500 / 1000, ten pixels move
  // the crop by 6. A zero numerator gives no movement instead of a division by zero.
  math::point2<std::int32_t> d{
      nx_ != 0 ? static_cast<std::int32_t>((std::int64_t{p.x} - start_.x) * dx_ / nx_) : 0,
      ny_ != 0 ? static_cast<std::int32_t>((std::int64_t{p.y} - start_.y) * dy_ / ny_) : 0};
  apply_axis_lock(axis_lock_, modifier_down(1), d);
  l->crop_x = static_cast<std::int32_t>(std::int64_t{start_center_.x} + d.x);
  l->crop_y = static_cast<std::int32_t>(std::int64_t{start_center_.y} + d.y);
}

void crop_drag_handler::end(ui::point p) {
  move(p);
  viewer_.set_layer_drag_active(false);
  const track_info* l = layer();
  if (!l) return;
  // The record names the layer by id, not by index. Both rectangles share one size, since the drag
  // changes only the position.
  s_.set_undo(std::make_shared<undo_layer_move_crop>(
      l->id,
      undo_layer_move_crop::rect{start_center_.x, start_center_.y, l->crop_width, l->crop_height},
      undo_layer_move_crop::rect{l->crop_x, l->crop_y, l->crop_width, l->crop_height}));
}

void crop_drag_handler::cancel() {
  if (track_info* l = layer()) {
    l->crop_x = start_center_.x;
    l->crop_y = start_center_.y;
  }
  viewer_.set_layer_drag_active(false);
}

// ---- brush stroke

pv_brush_drag_handler::pv_brush_drag_handler(state& s, ui::point center, bool erase, dab_sink dab)
    : s_(s),
      center_(center),
      erase_(erase),
      dab_(dab ? std::move(dab)
               : dab_sink([&s](math::point2<double> at, bool e) { s.paint_brush_at(at, e); })),
      step_(std::max(1.0, s.vertical_zoom() * s.brush_size() * s.brush_spacing() / 100)) {}

math::point2<double> pv_brush_drag_handler::offset(ui::point p) const {
  return {double(p.x) - center_.x, double(p.y) - center_.y};
}

void pv_brush_drag_handler::begin(ui::point p) {
  s_.brush_stroke_begin();
  last_ = p;
  // Equal points give the first segment a zero incoming tangent.
  current_ = previous_ = offset(p);
  dab_(current_, erase_);
}

void pv_brush_drag_handler::move(ui::point p) {
  if (p == last_) return;
  last_ = p;
  const math::point2<double> q = offset(p), P = current_;
  const math::point2<double> D{q.x - P.x, q.y - P.y};
  const double dist = std::hypot(D.x, D.y);
  // step_ is at least 1, so the division is sound. On the early return below, current_ stays at
  // the last dab and the distance keeps growing.
  const double whole = std::floor(dist / step_);
  // Short movements add up until a whole step fits.
  if (!(whole >= 1)) return;
  // A pointer far outside would ask for more dabs than any canvas can show.
  const int n = static_cast<int>(std::min(whole, 100000.0));
  // E is the last whole step towards the pointer. With a step of 4 and a distance of 10, n is 2
  // and f is 0.8, so E lies 8 along and the remaining 2 count towards the next move.
  const double f = n * step_ / dist;
  const math::point2<double> E{P.x + D.x * f, P.y + D.y * f};
  math::point2<double> T{P.x - previous_.x, P.y - previous_.y};
  const double t_len = std::hypot(T.x, T.y);
  // The tangent keeps its direction but takes the length of the new movement, so a long earlier
  // segment does not make the curve overshoot.
  if (t_len > 0) T = {T.x * dist / t_len, T.y * dist / t_len};
  // Hermite segment from P to E: the incoming tangent at P, the raw movement at E.
  for (int i = 1; i <= n; ++i) {
    // i starts at 1 because P already has its dab. At i = n only h01 is non-zero, so the last dab
    // falls on E.
    const double t = double(i) / n, t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3,
                 h11 = t3 - t2;
    dab_({h00 * P.x + h10 * T.x + h01 * E.x + h11 * D.x,
          h00 * P.y + h10 * T.y + h01 * E.y + h11 * D.y},
         erase_);
  }
  previous_ = P;
  current_ = E;
}

// ---- brush size and softness

pv_brush_size_handler::pv_brush_size_handler(state& s, bool preview)
    : s_(s), preview_(preview), start_size_(s.brush_size()), start_softness_(s.brush_softness()) {}

void pv_brush_size_handler::begin(ui::point p) { start_ = p; }

void pv_brush_size_handler::move(ui::point p) {
  const auto moved = [](std::int32_t base, std::int64_t d) {
    // Size and softness change by one per pixel and stop at -1 and 1000: a size of 20 dragged
    // thirty pixels left gives -1.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(base + d, -1, 1000));
  };
  s_.set_brush_size(moved(start_size_, std::int64_t{p.x} - start_.x));
  s_.set_brush_softness(moved(start_softness_, std::int64_t{p.y} - start_.y));
}

void pv_brush_size_handler::cancel() {
  s_.set_brush_size(start_size_);
  s_.set_brush_softness(start_softness_);
}

void pv_brush_size_handler::paint(ui::point p, img::image& canvas) {
  // The first paint fixes where the stamp is drawn, even with the preview off; later only the
  // tooltip follows the pointer.
  if (!anchored_) {
    anchor_ = p;
    anchored_ = true;
  }
  if (!preview_) return;
  ui::draw_mask(canvas, s_.brush_preview_stamp(), anchor_, {preview_color, 0});
  const std::u16string text = lib::format(translate("pv_hint_size"), s_.brush_size()) + u"\n" +
                              lib::format(translate("pv_hint_softness"), s_.brush_softness());
  draw_tooltip(text, canvas, p);
}

std::shared_ptr<ui::drag_handler> make_brush_size_handler(state& s, bool preview) {
  return std::make_shared<pv_brush_size_handler>(s, preview);
}

// ---- brush colour

pv_brush_color_handler::pv_brush_color_handler(viewer_input& viewer)
    : viewer_(viewer), saved_(viewer.player().brush_color()) {}

void pv_brush_color_handler::move(ui::point p) {
  lib::color c = viewer_.services().read_canvas_pixel(p);
  // The picked pixel supplies colour only; the brush keeps the alpha it had when the drag started.
  c.a = saved_.a;
  viewer_.player().set_brush_color(c);
}

void pv_brush_color_handler::cancel() { viewer_.player().set_brush_color(saved_); }

}  // namespace vkr

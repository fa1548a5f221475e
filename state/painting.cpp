// Brush stamps, erasing, and the state's painting: brush settings, painting or erasing one
// stamp under the pointer, strokes and canvas clearing with their undo records, and the
// blend, alpha and depth mode changes of the selected layers.
#include "state/painting.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "color/draw.h"
#include "color/placement.h"
#include "foundation/row_kernels.h"
#include "layers/layer_arith.h"
#include "state/state.h"
#include "state/undo_records.h"

namespace vkr {

// Paints with cached stamps: paint_brush_at turns a pointer offset into a canvas pixel plus a
// quarter-pixel remainder, picks the stamp for that remainder, and draws or erases through it.
// make_brush_stamp fills a stamp on first use, taking each pixel's coverage from brush_falloff,
// and changes of size or softness empty the whole cache. brush_stroke_begin has to run before the
// first stamp of a stroke, so that its undo record gets the canvas still unpainted. The mode
// changes at the end store the old modes of the selected layers in one undo record.
std::uint8_t brush_falloff(double d2, double r, double s) {
  // Written as a negation so that NaN also gives 0. A radius of 0 ends here too, before the
  // divisions by r.
  if (!(d2 < r * r)) return 0;
  double v;
  if (s < 0.5) {
    // The rim width in whole pixels, at least one.
    const double k = std::trunc(r * s * 2 + 1);
    // With r = 10.5 and s = 0.25, k is trunc(6.25) = 6, so coverage is full up to 4.5 pixels from
    // the centre and eases to 0 over the remaining 6.
    if (d2 <= (r - k) * (r - k)) return 255;
    double t = (r - std::sqrt(d2)) / k;
    v = t * t * (3 - 2 * t);
  } else {
    // From half softness up there is no solid core. The exponent rises from 1 at s = 0.5 to 5 at s
    // = 1, drawing the coverage in towards the centre.
    const double e = 2 * s - 1;
    double t = 1 - std::sqrt(d2) / r;
    t = t * t * (3 - 2 * t);
    v = std::pow(t, 4 * e + 1);
  }
  // Coverage is perceptual: the falloff is taken through a 2.2 gamma.
  return static_cast<std::uint8_t>(std::pow(v, 0.45454545454545453) * 255.99);
}

void make_brush_stamp(img::image& stamp, std::int32_t size, std::int32_t softness, std::int32_t qx,
                      std::int32_t qy) {
  // The extra pixels leave room for the rim and the quarter-pixel shift. Size 20 gives 23 columns
  // and a radius of 10.5; the centre lies between 10.5 and 11.25, so the disc spans at most 0 to
  // 21.75.
  const std::int32_t n = size + 3;
  // Only the dimensions are compared. A stamp of the right size but another softness or shift
  // would be kept, so softness changes must empty the stamps first and each cache slot must keep
  // to one qx, qy pair.
  if (stamp.width == n && stamp.height == n) return;
  stamp.create("L", 8, n, n);
  const std::int32_t h = size / 2;
  stamp.center[0] = h + 1;
  stamp.center[1] = h + 1;
  const double r = (size + 1) * 0.5;
  const double s = softness / 100.0;
  std::uint8_t* p = stamp.planes[0].data();
  for (std::int32_t y = 0; y < n; ++y) {
    const double dy = y - h - 0.5 - qy * 0.25;
    for (std::int32_t x = 0; x < n; ++x) {
      const double dx = x - h - 0.5 - qx * 0.25;
      *p++ = brush_falloff(dx * dx + dy * dy, r, s);
    }
  }
}

void erase_with_mask(img::image& canvas, const img::image& mask, math::point2<int> position,
                     const std::optional<math::rect>& clip) {
  // Multiplied in 64 bits so that large dimensions cannot overflow before the plane sizes are
  // checked against the product.
  const std::uint64_t pixels = canvas.width > 0 && canvas.height > 0
                                   ? std::uint64_t(canvas.width) * std::uint64_t(canvas.height)
                                   : 0;
  for (int p = 0; p < 4; ++p)
    if (canvas.channels[p] == 0 || canvas.bits[p] != 8 || canvas.planes[p].size() < pixels) return;
  // Coverage comes from the fourth plane if the mask has one, otherwise from the first, as with
  // the single-plane brush stamps.
  const int plane = mask.channels[3] != 0 ? 3 : 0;
  const std::uint64_t mask_pixels = mask.width > 0 && mask.height > 0
                                        ? std::uint64_t(mask.width) * std::uint64_t(mask.height)
                                        : 0;
  if (mask.bits[plane] != 8 || mask.planes[plane].size() < mask_pixels) return;
  const std::uint8_t* coverage = mask.planes[plane].data();
  std::array<std::uint8_t*, 4> dst{};
  for (int p = 0; p < 4; ++p) dst[p] = canvas.planes[p].data();
  img::detail::for_each_run(canvas, mask, position, clip, 3,
                            [&](std::int64_t si, std::int64_t di, std::int64_t n) {
                              const auto count = static_cast<std::size_t>(n);
                              // The same run is applied to all four planes, so colour and alpha
                              // fade together.
                              for (std::uint8_t* d : dst)
                                img::row_multiply_inverse(d + di, coverage + si, d + di, count);
                            });
}

// ---- the state's brush

void state::set_brush_size(std::int32_t size) {
  // Clamped before the comparison, so asking for 500 when the size is already 400 keeps the cached
  // stamps.
  size = std::clamp(size, 1, 400);
  if (size == brush_size_) return;
  brush_size_ = size;
  rebuild_brush_stamps();
}

void state::set_brush_softness(std::int32_t softness) {
  softness = std::clamp(softness, 0, 100);
  if (softness == brush_softness_) return;
  brush_softness_ = softness;
  rebuild_brush_stamps();
}

// Nothing is drawn here: an empty image fails the size test in make_brush_stamp, so each stamp is
// refilled when next needed.
void state::rebuild_brush_stamps() {
  for (auto& s : brush_stamps_) s = img::image();
}

img::image& state::brush_preview_stamp() {
  // Slot 5 is 4 * 1 + 1, the slot paint_brush_at uses for qx = qy = 1, so the preview and painting
  // share one stamp.
  img::image& s = brush_stamps_[5];
  make_brush_stamp(s, brush_size_, brush_softness_, 1, 1);
  return s;
}

bool state::can_paint() const {
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size()) return false;
  const track_info& l = layers_[i];
  return l.visible && l.can_paint_at(display_frame());
}

bool state::can_clear_canvas() const {
  const std::size_t i = selected_layer_index();
  return i < layers_.size() && layers_[i].has_canvas_at(display_frame());
}

void state::brush_stroke_begin() {
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size()) return;
  track_info& l = layers_[i];
  const double t = display_frame();
  // Asked before canvas_at, so the undo record knows whether the frame had a canvas before this
  // stroke.
  const bool had_canvas = l.has_canvas_at(t);
  const img::image* c = l.canvas_at(t);
  if (!c) return;
  set_undo(std::make_shared<undo_brush_stroke>(l.id, t, had_canvas, *c));
}

namespace {

// floor(x) as an int64 far enough from the limits that adding half a canvas cannot overflow.
std::int64_t floor_clamped(double x) {
  // The clamp comes before the cast, because converting a double outside the int64 range is
  // undefined.
  constexpr double limit = 1e15;
  return static_cast<std::int64_t>(std::floor(std::clamp(x, -limit, limit)));
}

int to_int(std::int64_t v) { return layer_arith::narrow(v); }

}  // namespace

void state::paint_brush_at(math::point2<double> offset, bool erase) {
  const double z = zoom_percent_ / 100.0;
  const math::point2<std::int32_t> pan = pan_rounded();
  const double px = offset.x / zoom() - pan.x;
  const double py = offset.y / z - pan.y;
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size()) return;
  track_info& l = layers_[i];
  img::image* canvas = l.canvas_at(display_frame());
  if (!canvas) return;
  // Layer coordinates have their origin at the layer's centre, with scale in percent. Vertically,
  // an offset of 300 at zoom 200 without pan gives py = 150; with position 50 and scale 50, v =
  // 200, and a height of 480 puts the stamp at row 440.
  const double u = (px - l.position_x) * 100 / l.scale_x;
  const double v = (py - l.position_y) * 100 / l.scale_y;
  // A scale of 0 gives infinity or NaN, which must not reach the integer casts below.
  if (!std::isfinite(u) || !std::isfinite(v)) return;
  const std::int64_t fu = floor_clamped(u), fv = floor_clamped(v);
  const math::point2<int> at{to_int(fu + l.width / 2), to_int(fv + l.height / 2)};
  // The fraction picks the quarter: u = 12.6 gives 2, and u = -0.25 gives 3 because floor rounds
  // down. For a tiny negative u the difference can round to 1.0, which would give 4 and a wrong
  // slot without the clamp.
  const std::int32_t qx = std::clamp(static_cast<std::int32_t>((u - std::floor(u)) * 4), 0, 3);
  const std::int32_t qy = std::clamp(static_cast<std::int32_t>((v - std::floor(v)) * 4), 0, 3);
  img::image& stamp = brush_stamps_[static_cast<std::size_t>(4 * qx + qy)];
  make_brush_stamp(stamp, brush_size_, brush_softness_, qx, qy);
  if (erase)
    erase_with_mask(*canvas, stamp, at);
  else
    ui::draw_mask(*canvas, stamp, at, img::mask_paint{brush_color_, 0});
  l.release_images();
}

void state::clear_canvas() {
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size()) return;
  track_info& l = layers_[i];
  const double t = display_frame();
  if (!l.has_canvas_at(t)) return;
  img::image* c = l.canvas_at(t);
  if (!c) return;
  // Recorded before the pixels change, since the record is built from the canvas being cleared.
  set_undo(std::make_shared<undo_clear_canvas>(l.id, t, *c));
  // A brush layer keeps its canvas and has it filled with transparent black in place; other kinds
  // go through the layer's own clear_canvas.
  if (l.kind == track_info::st_brush)
    c->fill_bgra(0, 0, 0, 0);
  else
    l.clear_canvas(t);
  l.release_images();
}

// ---- modes of the selected layers

namespace {

template <class Field>
void change_modes(state& s, std::int32_t mode) {
  // Keyed by layer id and not by list index, so an old mode stays tied to its layer if the order
  // changes.
  std::map<std::int32_t, std::int32_t> old_modes;
  for (std::int32_t i : s.selection()) {
    // The negative test comes first, because a negative index cast to size_t would turn into a
    // huge one.
    if (i < 0 || static_cast<std::size_t>(i) >= s.layer_count()) continue;
    track_info& l = s.layer_at(static_cast<std::size_t>(i));
    old_modes[l.id] = Field::get(l);
    Field::set(l, mode);
  }
  // One record covers the whole selection, so a single undo step holds all the old modes.
  s.set_undo(std::make_shared<undo_mode_change<Field>>(std::move(old_modes), mode));
}

}  // namespace

void state::apply_blend_mode(std::int32_t mode) { change_modes<blend_mode_field>(*this, mode); }
void state::apply_alpha_mode(std::int32_t mode) { change_modes<alpha_mode_field>(*this, mode); }
void state::apply_depth_mode(std::int32_t mode) { change_modes<depth_mode_field>(*this, mode); }

}  // namespace vkr

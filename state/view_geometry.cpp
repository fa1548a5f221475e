// The view geometry of the state: zoom steps, the pan, composition-to-view mapping, the
// extent of the visible layers with zoom to fit, and moving layers in the image plane.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "layers/layer_arith.h"
#include "state/layer_move_undo.h"
#include "state/state.h"

namespace vkr {

namespace {

using layer_arith::round_away;
using point = math::point2<std::int32_t>;

}  // namespace

// Holds the zoom as a whole percent and the pan as doubles, and rounds to pixels only when a
// mapping or size is asked for. Layer positions are offsets of the layer centre from the
// composition's origin, so the extent is measured symmetrically about that origin, and zoom to fit
// turns it into a percent. Layer moves go through one selected layer or the whole selection and
// leave an undo record. Sums are formed in 64 bits and narrowed when stored.
void state::increase_zoom_factor() {
  const std::int32_t z = zoom_percent_;
  // The steps: 1 .. 10 by one, then tens to 50, then 100, 200, 300, ...
  std::int64_t n = z >= 100  ? (z / 100 + 1) * std::int64_t{100}
                   : z >= 50 ? (z / 50 + 1) * std::int64_t{50}
                   : z >= 10 ? (z / 10 + 1) * std::int64_t{10}
                             : std::int64_t{z} + 1;
  zoom_percent_ = layer_arith::narrow(n);
}

// Each branch rounds up to a multiple of its step and then takes one step off, so an in-between
// zoom drops to the next lower stop: 250 gives 300 - 100 = 200, and 200 gives 100. The strict
// comparisons hand a boundary value to the finer step, so 100 goes to 50 and 50 to 40. At 1
// nothing changes.
void state::decrease_zoom_factor() {
  const std::int64_t z = zoom_percent_;
  if (z > 100)
    zoom_percent_ = layer_arith::narrow((z + 99) / 100 * 100 - 100);
  else if (z > 50)
    zoom_percent_ = layer_arith::narrow((z + 49) / 50 * 50 - 50);
  else if (z > 10)
    zoom_percent_ = layer_arith::narrow((z + 9) / 10 * 10 - 10);
  else if (z > 1)
    zoom_percent_ = static_cast<std::int32_t>(z - 1);
}

void state::set_zoom(double scale) {
  // Truncation turns 1.999 into 199 percent. The floor of 1 keeps a tiny scale such as 0.004 from
  // storing 0, which view_to_image would then divide by.
  zoom_percent_ = std::max(layer_arith::truncate(scale * 100), 1);
}

point state::pan_rounded() const { return {round_away(pan_.x), round_away(pan_.y)}; }

// The point and the pan are scaled and rounded apart, so a given pan shifts every point by the
// same whole number of pixels. At 50 percent, y 7 with a pan of 3 gives 4 + 2 = 6, where rounding
// the sum once would give 5.
point state::image_to_view(point p) const {
  const double zh = zoom(), zv = vertical_zoom();
  const point pan = pan_rounded();
  return {layer_arith::narrow(std::int64_t{round_away(p.x * zh)} + round_away(pan.x * zh)),
          layer_arith::narrow(std::int64_t{round_away(p.y * zv)} + round_away(pan.y * zv))};
}

// Undoes the scale but not the pan, so it is no full inverse of image_to_view: with a pan of 1 and
// a horizontal zoom of 2, x 10 maps to 22 and comes back as 11.
void state::view_to_image(point& p) const {
  p.x = round_away(p.x / zoom());
  p.y = round_away(p.y / vertical_zoom());
}

point state::displayed_mask_size() const {
  // With the transforms off the mask keeps its own pixel size at every zoom.
  if (!mask_transforms_enabled_) return mask_size_;
  return {round_away(mask_size_.x * zoom()), round_away(mask_size_.y * vertical_zoom())};
}

void state::composition_extent(std::int32_t& width, std::int32_t& height) const {
  // Only a state without layers gets this default size; one whose layers are all hidden ends with
  // 0 by 0.
  if (layers_.empty()) {
    width = 320;
    height = 240;
    return;
  }
  std::int64_t w = 0, h = 0;
  for (const auto& l : layers_) {
    if (!l.visible) continue;
    std::int32_t lw, lh;
    l.display_size(1.0, 1.0, cache_resolution_, disable_caching_, lw, lh);
    // Doubling the offset keeps the extent centred on the origin: a layer 2000 wide at x 500 needs
    // 2 * 500 + 2000 = 3000.
    w = std::max<std::int64_t>(w, 2 * std::llabs(l.position_x) + lw);
    h = std::max<std::int64_t>(h, 2 * std::llabs(l.position_y) + lh);
  }
  width = layer_arith::narrow(w);
  height = layer_arith::narrow(h);
}

math::rect state::composition_bounds() const {
  if (layers_.empty()) return {-160, -120, 160, 120};
  bool any = false;
  math::rect u;
  for (const auto& l : layers_) {
    if (!l.visible) continue;
    const math::rect r = l.display_rect(cache_resolution_, disable_caching_);
    // A rectangle without area would otherwise stretch the union to its position.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
    // The first usable rectangle replaces u outright, so the initial value of u never enters the
    // union.
    if (!any) {
      u = r;
      any = true;
      continue;
    }
    u = {std::min(u.x0, r.x0), std::min(u.y0, r.y0), std::max(u.x1, r.x1), std::max(u.y1, r.y1)};
  }
  return any ? u : math::rect{};
}

void state::zoom_to_fit(std::int32_t width, std::int32_t height) {
  // Fitting happens only from exactly 100 percent with no pan, which makes repeated calls
  // alternate between fit and actual size. The pan is compared unrounded, so even 0.2 leads to the
  // reset branch.
  if (pan_.x == 0 && pan_.y == 0 && zoom_percent_ == 100) {
    std::int32_t w, h;
    composition_extent(w, h);
    zoom_percent_ = 100;
    // A zero extent, as with all layers hidden, has nothing to fit and stays at 100 percent.
    if (w != 0 && h != 0) {
      double sx = static_cast<double>(w) / width;
      const double sy = static_cast<double>(h) / height;
      if (aspect_correction_) sx *= aspect_;
      // The tighter direction decides. A 3000 by 500 extent in 1000 by 500 with aspect 2 gives sx
      // = 6 and sy = 1, so the zoom is 16 percent, truncated so that it still fits. Small content
      // is enlarged in the same way.
      const double s = std::max(sx, sy);
      // An available size of 0 gives an infinite s, and so the smallest zoom.
      if (!std::isnan(s)) zoom_percent_ = std::max(layer_arith::truncate(1 / s * 100), 1);
    }
  } else {
    zoom_percent_ = 100;
  }
  pan_ = {0.0, 0.0};
}

// Ignores an index outside the layers and records no undo; the caller does that.
void state::offset_layer(std::int32_t index, point offset) {
  if (index < 0 || static_cast<std::size_t>(index) >= layers_.size()) return;
  auto& l = layers_[static_cast<std::size_t>(index)];
  l.position_x = layer_arith::narrow(std::int64_t{l.position_x} + offset.x);
  l.position_y = layer_arith::narrow(std::int64_t{l.position_y} + offset.y);
}

void state::offset_selected_layers(point offset) {
  for (std::int32_t i : selection_) offset_layer(i, offset);
}

point state::reference_layer_size() const {
  const std::size_t s = selected_layer_index();
  // Without exactly one selected layer the index lies past the end, and the size is 0 by 0.
  if (s >= layers_.size()) return {0, 0};
  if (layers_[s].kind == track_info::st_text) return {360, 180};
  // Looks only at layers after the selected one, passing over text and layers without a size.
  // Visibility plays no part. The mask size serves when none is left.
  for (std::size_t i = s + 1; i < layers_.size(); ++i) {
    const auto& l = layers_[i];
    if (l.kind == track_info::st_text) continue;
    const std::int32_t w = l.display_width(cache_resolution_, disable_caching_);
    const std::int32_t h = l.display_height(cache_resolution_, disable_caching_);
    if (w > 0 && h > 0) return {w, h};
  }
  return mask_size_;
}

namespace {

// Moves the one selected layer to p and records the move; nothing without a single selection.
void move_selected_to(state& s, std::int64_t x, std::int64_t y) {
  const std::size_t i = s.selected_layer_index();
  if (i >= s.layer_count()) return;
  track_info& l = s.layer_at(i);
  const point before{l.position_x, l.position_y};
  l.position_x = layer_arith::narrow(x);
  l.position_y = layer_arith::narrow(y);
  // The record takes the stored, narrowed position, so a redo lands exactly where this move did.
  s.set_undo(std::make_shared<undo_layer_move>(l.id, before, point{l.position_x, l.position_y}));
}

// The display size of the one selected layer, as the extent takes it.
bool selected_display_size(const state& s, std::int32_t& w, std::int32_t& h) {
  // On false, w and h stay unset, so callers must return before reading them.
  const std::size_t i = s.selected_layer_index();
  if (i >= s.layer_count()) return false;
  s.layer_at(i).display_size(1.0, 1.0, s.cache_resolution(), s.caching_disabled(), w, h);
  return true;
}

}  // namespace

void state::reset_layer_position() {
  const std::size_t i = selected_layer_index();
  if (i >= layers_.size()) return;
  // A layer already at the origin must not replace the previous undo record with a move that does
  // nothing.
  if (layers_[i].position_x == 0 && layers_[i].position_y == 0) return;
  move_selected_to(*this, 0, 0);
}

void state::nudge_selected_layers(std::int32_t dx, std::int32_t dy) {
  if (selection_.empty()) return;
  offset_selected_layers({dx, dy});
  // The record holds the opposite offset for the undo to apply. The negation is done in 64 bits
  // because the lowest 32-bit value has no positive counterpart.
  set_undo(std::make_shared<undo_layer_move>(*this, point{layer_arith::narrow(-std::int64_t{dx}),
                                                          layer_arith::narrow(-std::int64_t{dy})}));
}

void state::layer_half_width_left() {
  std::int32_t w, h;
  if (!selected_display_size(*this, w, h)) return;
  const auto& l = layers_[selected_layer_index()];
  // The half is an integer division: a layer 101 wide at x 1 moves by 50 to -49. The move to the
  // right adds the same half, so the two cancel out while the size is unchanged.
  move_selected_to(*this, std::int64_t{l.position_x} - w / 2, l.position_y);
}

void state::layer_half_width_right() {
  std::int32_t w, h;
  if (!selected_display_size(*this, w, h)) return;
  const auto& l = layers_[selected_layer_index()];
  move_selected_to(*this, std::int64_t{l.position_x} + w / 2, l.position_y);
}

void state::layer_half_height_up() {
  std::int32_t w, h;
  if (!selected_display_size(*this, w, h)) return;
  const auto& l = layers_[selected_layer_index()];
  // Up is towards negative y.
  move_selected_to(*this, l.position_x, std::int64_t{l.position_y} - h / 2);
}

void state::layer_half_height_down() {
  std::int32_t w, h;
  if (!selected_display_size(*this, w, h)) return;
  const auto& l = layers_[selected_layer_index()];
  move_selected_to(*this, l.position_x, std::int64_t{l.position_y} + h / 2);
}

}  // namespace vkr

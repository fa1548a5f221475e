// Scale, resize and crop handles of the single selected layer, and their drags.
#include "viewer/layer_handles.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/format.h"
#include "foundation/saturate.h"
#include "foundation/string_table.h"
#include "shell/ui/drawing.h"
#include "state/undo_records.h"
#include "viewer/viewer_input.h"

namespace vkr {

namespace {

using platform::cursor_shape;

// Returns null unless the state's selected index names an existing layer, so an index at or past
// layer_count means there is no layer to act on. Callers test for null before they touch the
// layer.
track_info* selected_layer(state& s) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

// The crop of the edges {left, top, right, bottom}, in source pixels about the picture's centre.
void set_crop_edges(track_info& l, std::int64_t left, std::int64_t top, std::int64_t right,
                    std::int64_t bottom) {
  l.crop_width = lib::saturate_int32(right - left);
  l.crop_height = lib::saturate_int32(bottom - top);
  // The centre is the left edge plus half the width, truncated, and readers get the edge back by
  // subtracting the same half. Edges -5 and 2 give width 7 and centre -2, and -2 - 3 is -5 again,
  // so odd sizes do not drift.
  l.crop_x = lib::saturate_int32(left + (right - left) / 2);
  l.crop_y = lib::saturate_int32(top + (bottom - top) / 2);
}

// Start value v scaled by the pointer's distance from the centre against the start's.
std::int64_t follow(std::int64_t v, std::int64_t p, std::int64_t start, std::int64_t m) {
  // A drag begun on the centre line has no distance to compare with and would divide by zero, so
  // the value stays as it was.
  if (start == m) return v;
  // Multiplying first keeps the fraction: 100 with centre 100, start 200 and pointer 250 gives 100
  // * 150 / 100 = 150. A pointer beyond the centre gives a negative result, which is left to the
  // layer's setters to limit.
  return v * (p - m) / (start - m);
}

std::int64_t mul_div(std::int64_t v, std::int32_t num, std::int32_t den) {
  return den != 0 ? v * num / den : 0;
}

// Yields window pixels per source pixel as two fractions, nx/dx and ny/dy. Going from source to
// window multiplies by n/d, and going back multiplies by d/n.
void scale_factors(const state& s, const track_info& l, std::int32_t& nx, std::int32_t& dx,
                   std::int32_t& ny, std::int32_t& dy) {
  l.scale_factors(s.zoom(), s.vertical_zoom(), 0, true, nx, dx, ny, dy);
}

}  // namespace

// extent.x is already half the viewer's width while extent.y is the full height, so only y is
// halved. An extent of {100, 100} puts the viewer's centre at (100, 50).
ui::point layer_center_on_screen(const state& s, const track_info& layer, ui::point extent) {
  const math::point2<std::int32_t> v = s.image_to_view({layer.position_x, layer.position_y});
  return {lib::saturate_int32(std::int64_t{extent.x} + v.x),
          lib::saturate_int32(std::int64_t{extent.y / 2} + v.y)};
}

math::rect crop_rect_on_screen(const track_info& layer, const state& s, ui::point m) {
  std::int32_t nx, dx, ny, dy;
  scale_factors(s, layer, nx, dx, ny, dy);
  // Only the left and top edges come from halving; the opposite ones add the full size, so an odd
  // width loses no pixel. With crop_x 5, width 50, a factor of 1/2 and m.x 100, the edges -20 and
  // 30 land on 90 and 115.
  const std::int64_t left = std::int64_t{layer.crop_x} - layer.crop_width / 2;
  const std::int64_t top = std::int64_t{layer.crop_y} - layer.crop_height / 2;
  return {lib::saturate_int32(m.x + mul_div(left, nx, dx)),
          lib::saturate_int32(m.y + mul_div(top, ny, dy)),
          lib::saturate_int32(m.x + mul_div(left + layer.crop_width, nx, dx)),
          lib::saturate_int32(m.y + mul_div(top + layer.crop_height, ny, dy))};
}

// ---- scale handles

track_info* pvm_layer_scale::layer(bool& resize) const {
  track_info* l = selected_layer(viewer_.player());
  // Ctrl is read at the moment of the call, so one handle can scale now and resize on the next
  // press. Without a layer resize is false, which callers may rely on even when null is returned.
  resize = l && l->has_user_size() && !modifier_down(1);
  return l;
}

// The second press of a double click must not start a drag, because the reset is done in click.
int pvm_layer_scale::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

// The kind of drag is settled here once. Pressing or releasing Ctrl later does not turn a scale
// into a resize, and the cursor found at p stays for the whole drag.
std::shared_ptr<ui::drag_handler> pvm_layer_scale::create_drag_handler(int, ui::point p) {
  bool resize;
  if (!layer(resize)) return {};
  if (resize) return std::make_shared<layer_resize_drag_handler>(viewer_, x_, y_, cursor(p));
  return std::make_shared<layer_scale_drag_handler>(viewer_, x_, y_, cursor(p));
}

void pvm_layer_scale::click(int button, ui::point, bool double_click) {
  if (button != ui::left_button || !double_click) return;
  bool resize;
  track_info* l = layer(resize);
  if (!l) return;
  if (resize) {
    // A resized layer returns to the reference layer size, on the handle's own axes only, and its
    // scale is left alone.
    const math::point2<std::int32_t> size = viewer_.player().reference_layer_size();
    if (x_) l->set_width(size.x);
    if (y_) l->set_height(size.y);
    return;
  }
  if (x_ && y_) {
    l->set_scale_x(100);
    l->set_scale_y(100);
  } else if (x_) {
    // An edge takes over the other axis' scale instead of going to 100: at 150% by 80%, a side
    // handle gives 80% by 80%.
    l->set_scale_x(l->scale_y);
  } else {
    l->set_scale_y(l->scale_x);
  }
  // Each branch above has made the two scales equal, so the flag can be set whatever it was
  // before.
  l->uniform_scale = true;
}

ui::cursor_handle pvm_layer_scale::cursor(ui::point p) {
  if (!y_) return cursor_shape::size_we;
  if (!x_) return cursor_shape::size_ns;
  state& s = viewer_.player();
  const track_info* l = selected_layer(s);
  // Without a layer the quadrants are taken about the viewer's centre.
  const ui::point m = l ? layer_center_on_screen(s, *l, viewer_.extent()) : viewer_.center();
  // The sign of the product tells the diagonal, with y growing downwards. About (100, 50), the
  // point (150, 0) gives -50 * 50, which is negative: upper right, so the NE-SW arrow. Zero, on
  // either centre line, counts as NW-SE.
  const std::int64_t q = (std::int64_t{p.y} - m.y) * (std::int64_t{p.x} - m.x);
  return q < 0 ? cursor_shape::size_nesw : cursor_shape::size_nwse;
}

std::u16string pvm_layer_scale::tooltip(ui::point) {
  bool resize;
  // Called only for the flag; without a layer the tooltip is the scaling one.
  layer(resize);
  std::string key = resize ? "pvm_layer_resize_" : "pvm_layer_scale_";
  if (x_) key += 'x';
  if (y_) key += 'y';
  return translate(key);
}

// ---- the drags' common part

layer_handle_drag::layer_handle_drag(viewer_input& viewer, std::int32_t x, std::int32_t y,
                                     ui::cursor_handle cursor)
    : viewer_(viewer),
      x_(x),
      y_(y),
      cursor_(cursor),
      index_(viewer.player().selected_layer_index()) {
  // The centre is taken once, so the whole drag measures against a fixed point. If no layer is
  // selected, id and centre keep their defaults and layer() finds nothing as long as the index
  // stays out of range.
  state& s = viewer_.player();
  if (index_ >= s.layer_count()) return;
  const track_info& l = s.layer_at(index_);
  layer_id_ = l.id;
  center_ = layer_center_on_screen(s, l, viewer_.extent());
}

// Looks the layer up again on every use instead of keeping a pointer. If the stack changes during
// the drag and another id sits at the index, the result is null and the drag leaves that layer
// untouched.
track_info* layer_handle_drag::layer() {
  state& s = viewer_.player();
  if (index_ >= s.layer_count()) return nullptr;
  track_info& l = s.layer_at(index_);
  return l.id == layer_id_ ? &l : nullptr;
}

void layer_handle_drag::begin(ui::point p) {
  // The moves compute from start_, so begin has to come before them. The flag set next stays on
  // until end or cancel calls finish.
  start_ = p;
  viewer_.set_layer_drag_active(true);
}

// The release point is applied as a last move, so a drag that ends without one still takes effect.
void layer_handle_drag::end(ui::point p) {
  move(p);
  finish();
}

void layer_handle_drag::finish() { viewer_.set_layer_drag_active(false); }

// ---- scale drag

layer_scale_drag_handler::layer_scale_drag_handler(viewer_input& viewer, bool x, bool y,
                                                   ui::cursor_handle cursor)
    : layer_handle_drag(viewer, x, y, cursor) {
  track_info* l = layer();
  if (!l) return;
  start_x_ = l->scale_x;
  start_y_ = l->scale_y;
  // Must be read before an edge handle clears the flag below. That clearing happens on
  // construction, even before begin, and only cancel puts the saved value back.
  saved_uniform_ = l->uniform_scale;
  // An edge scales one axis only.
  if (!(x_ && y_)) l->uniform_scale = false;
}

void layer_scale_drag_handler::move(ui::point p) {
  track_info* l = layer();
  if (!l) return;
  // Each move starts again from the scales at the beginning, so rounding does not add up and
  // returning to the start point restores them.
  const std::int32_t sx = lib::saturate_int32(follow(start_x_, p.x, start_.x, center_.x));
  std::int32_t sy = lib::saturate_int32(follow(start_y_, p.y, start_.y, center_.y));
  if (x_) {
    l->set_scale_x(sx);
    // On a uniform corner x leads and the vertical movement is ignored. From (200, 100) to (150,
    // 0) about (100, 50), y alone would give -100, but both axes become 50.
    if (y_ && l->uniform_scale) sy = sx;
  }
  if (y_) l->set_scale_y(sy);
}

void layer_scale_drag_handler::end(ui::point p) {
  move(p);
  // An edge drag ran with the flag off, so it is settled again from the final scales: 200% by 200%
  // ends uniform, 150% by 100% does not. This has to follow the last move.
  if (track_info* l = layer()) l->update_uniform_scale();
  finish();
}

void layer_scale_drag_handler::cancel() {
  if (track_info* l = layer()) {
    l->set_scale_x(start_x_);
    l->set_scale_y(start_y_);
    l->uniform_scale = saved_uniform_;
  }
  finish();
}

void layer_scale_drag_handler::paint(ui::point p, img::image& canvas) {
  const track_info* l = layer();
  if (!l) return;
  std::string text = std::to_string(l->scale_x) + "%";
  // A second percentage appears only when the axes differ, as in "150% 100%".
  if (l->scale_y != l->scale_x) text += " " + std::to_string(l->scale_y) + "%";
  draw_tooltip(std::u16string(text.begin(), text.end()), canvas, p);
}

// ---- resize drag

layer_resize_drag_handler::layer_resize_drag_handler(viewer_input& viewer, bool x, bool y,
                                                     ui::cursor_handle cursor)
    : layer_handle_drag(viewer, x, y, cursor) {
  if (const track_info* l = layer()) {
    start_w_ = l->width;
    start_h_ = l->height;
  }
}

void layer_resize_drag_handler::move(ui::point p) {
  track_info* l = layer();
  if (!l) return;
  // The axes are computed separately, with no uniform case as in scaling. A width of 80 dragged
  // from x 140 to 180 about 100 becomes 80 * 80 / 40 = 160.
  if (x_) l->set_width(lib::saturate_int32(follow(start_w_, p.x, start_.x, center_.x)));
  if (y_) l->set_height(lib::saturate_int32(follow(start_h_, p.y, start_.y, center_.y)));
}

void layer_resize_drag_handler::cancel() {
  if (track_info* l = layer()) {
    l->set_width(start_w_);
    l->set_height(start_h_);
  }
  finish();
}

void layer_resize_drag_handler::paint(ui::point p, img::image& canvas) {
  const track_info* l = layer();
  if (!l) return;
  // Shows the size the layer now holds, after its setters have had their say, not the raw result
  // of the pointer.
  const std::string text = std::to_string(l->width) + " x " + std::to_string(l->height);
  draw_tooltip(std::u16string(text.begin(), text.end()), canvas, p);
}

// ---- crop handles

int pvm_layer_crop::press(int button, ui::point, bool double_click) {
  return button == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

std::shared_ptr<ui::drag_handler> pvm_layer_crop::create_drag_handler(int, ui::point p) {
  if (!selected_layer(viewer_.player())) return {};
  // The base's x_ and y_ carry side codes 0 to 2 here, not the yes or no of the scale handles.
  return std::make_shared<crop2_drag_handler>(viewer_, x_side_, y_side_, cursor(p));
}

void pvm_layer_crop::click(int button, ui::point, bool double_click) {
  if (button != ui::left_button || !double_click) return;
  state& s = viewer_.player();
  track_info* l = selected_layer(s);
  if (!l) return;
  const std::int64_t W = l->display_width(s.cache_resolution(), s.caching_disabled());
  const std::int64_t H = l->display_height(s.cache_resolution(), s.caching_disabled());
  std::int64_t left = std::int64_t{l->crop_x} - l->crop_width / 2;
  std::int64_t top = std::int64_t{l->crop_y} - l->crop_height / 2;
  std::int64_t right = left + l->crop_width, bottom = top + l->crop_height;
  if (x_side_ == 1) left = -(W / 2);
  // W - W / 2 rather than W / 2 keeps an odd picture whole: for W = 81 the edges are -40 and 41.
  // Edges the handle does not own keep their place.
  if (x_side_ == 2) right = W - W / 2;
  if (y_side_ == 1) top = -(H / 2);
  if (y_side_ == 2) bottom = H - H / 2;
  set_crop_edges(*l, left, top, right, bottom);
}

ui::cursor_handle pvm_layer_crop::cursor(ui::point) {
  if (x_side_ == 0) return cursor_shape::size_ns;
  if (y_side_ == 0) return cursor_shape::size_we;
  // Equal codes are top left (1, 1) and bottom right (2, 2), which share one diagonal; unequal
  // ones are the other two corners.
  return x_side_ == y_side_ ? cursor_shape::size_nwse : cursor_shape::size_nesw;
}

std::u16string pvm_layer_crop::tooltip(ui::point) { return translate("pvm_layer_crop"); }

// ---- crop edge drag

crop2_drag_handler::crop2_drag_handler(viewer_input& viewer, std::int32_t x_side,
                                       std::int32_t y_side, ui::cursor_handle cursor)
    : layer_handle_drag(viewer, x_side, y_side, cursor) {
  const track_info* l = layer();
  if (!l) return;
  // The start is kept in two forms: centre and size for the undo record, edges for the moves and
  // for cancel.
  start_center_ = {l->crop_x, l->crop_y};
  start_size_ = {l->crop_width, l->crop_height};
  left0_ = std::int64_t{l->crop_x} - l->crop_width / 2;
  top0_ = std::int64_t{l->crop_y} - l->crop_height / 2;
  right0_ = left0_ + l->crop_width;
  bottom0_ = top0_ + l->crop_height;
  // The factors are fixed at the start, so a zoom change during the drag does not alter how far
  // the edges travel.
  scale_factors(viewer_.player(), *l, nx_, dx_, ny_, dy_);
}

void crop2_drag_handler::set_rect(std::int64_t left, std::int64_t top, std::int64_t right,
                                  std::int64_t bottom) {
  if (track_info* l = layer()) set_crop_edges(*l, left, top, right, bottom);
}

void crop2_drag_handler::move(ui::point p) {
  // Converts window pixels to source pixels with the inverse factor: at zoom 0.5, 5 pixels move
  // the edge by 10. A zero factor leaves the edge where it is.
  const std::int64_t ddx = nx_ != 0 ? (std::int64_t{p.x} - start_.x) * dx_ / nx_ : 0;
  const std::int64_t ddy = ny_ != 0 ? (std::int64_t{p.y} - start_.y) * dy_ / ny_ : 0;
  // Moves work from the start edges, so an edge held at its limit comes free as soon as the
  // pointer returns. Nothing limits it outwards: the crop may grow past the picture.
  std::int64_t left = left0_, top = top0_, right = right0_, bottom = bottom0_;
  // At least one source pixel stays each way.
  if (x_ == 1) left = std::min(left0_ + ddx, right0_ - 1);
  if (x_ == 2) right = std::max(right0_ + ddx, left0_ + 1);
  if (y_ == 1) top = std::min(top0_ + ddy, bottom0_ - 1);
  if (y_ == 2) bottom = std::max(bottom0_ + ddy, top0_ + 1);
  set_rect(left, top, right, bottom);
}

void crop2_drag_handler::end(ui::point p) {
  move(p);
  finish();
  // Looked up after the last move, so the record pairs the start crop with the final one. A drag
  // that moved nothing is recorded too, while a layer that has gone leaves no record.
  const track_info* l = layer();
  if (!l) return;
  viewer_.player().set_undo(std::make_shared<undo_layer_move_crop>(
      l->id,
      undo_layer_move_crop::rect{start_center_.x, start_center_.y, start_size_.x, start_size_.y},
      undo_layer_move_crop::rect{l->crop_x, l->crop_y, l->crop_width, l->crop_height}));
}

void crop2_drag_handler::cancel() {
  // The start edges give back exactly the start centre and size, because both conversions use the
  // same truncated half.
  set_rect(left0_, top0_, right0_, bottom0_);
  finish();
}

}  // namespace vkr

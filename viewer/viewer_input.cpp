// The viewer's hit test and its body's pointer handling: which drag a press starts for which
// button and modifiers, clicks, the zooming wheel, the cursor and the pixel tooltip.
#include "viewer/viewer_input.h"

#include <algorithm>

#include "commands/command_text.h"
#include "shell/ui/control_services.h"
#include "viewer/view_geometry.h"
#include "viewer/viewer_drags.h"

namespace vkr {

namespace {

// Indices that modifier_down queries one at a time. Shift is 0, so the values cannot be combined
// as bit flags.
enum modifier : int { shift = 0, ctrl = 1, alt = 2, caps = 4 };

// x0 <= v < x1, in 64 bits so that edges near the int32 limits cannot overflow.
bool within(std::int64_t v, std::int64_t lo, std::int64_t hi) { return lo <= v && v < hi; }

// Adds in 64 bits and clamps to view_limit before narrowing, so a far-off layer at high zoom
// cannot wrap round to the other side of the view.
ui::point plus(ui::point c, math::point2<std::int32_t> v) {
  return {
      static_cast<int>(std::clamp<std::int64_t>(std::int64_t{c.x} + v.x, -view_limit, view_limit)),
      static_cast<int>(std::clamp<std::int64_t>(std::int64_t{c.y} + v.y, -view_limit, view_limit))};
}

void displayed_size(const state& s, const track_info& l, std::int32_t& w, std::int32_t& h) {
  l.display_size(s.zoom(), s.vertical_zoom(), s.cache_resolution(), s.caching_disabled(), w, h);
}

// Each side is widened to at least 3 pixels about the layer's centre, so a layer zoomed down to
// nothing can still be picked.
math::rect picking_rect(const state& s, const track_info& l, ui::point center) {
  std::int32_t w, h;
  displayed_size(s, l, w, h);
  return centered_rect(plus(center, s.image_to_view({l.position_x, l.position_y})), std::max(w, 3),
                       std::max(h, 3));
}

}  // namespace

void viewer_services::execute_command(const std::string& name) { dispatch_command(name); }

bool modifier_down(int which) { return ui::is_modifier_down(which); }

// Both sides must reach a threshold: 100 x 40 gives 10, not 20. hit_test uses half the result,
// rounded down, so 5 becomes 2.
int handle_size(std::int32_t w, std::int32_t h) {
  if (w >= 60 && h >= 60) return 20;
  if (w >= 30 && h >= 30) return 10;
  return 5;
}

// The lowest index wins where layers overlap. Hidden layers are passed over unless selected, and a
// miss returns the layer count, which pick_layer tests for.
std::size_t layer_at_point(ui::point p, const state& s, ui::point center) {
  const std::size_t n = s.layer_count(), selected = s.selected_layer_index();
  for (std::size_t i = 0; i < n; ++i) {
    const track_info& l = s.layer_at(i);
    if (!l.visible && i != selected) continue;
    if (ui::contains(picking_rect(s, l, center), p)) return i;
  }
  return n;
}

bool point_in_current_layer(ui::point p, const state& s, ui::point center) {
  const std::size_t i = s.selected_layer_index();
  if (i >= s.layer_count()) return false;
  return ui::contains(picking_rect(s, s.layer_at(i), center), p);
}

// Call after the zoom has changed, with the pan and vertical zoom saved before it. Keeping (p -
// centre) / zoom - pan constant gives the new pan; the centre is extent.x across but extent.y / 2
// down. With extent (100, 100), p (30, 80), square pixels and zoom 1 to 2, k is -0.5 and the pan
// moves by (35, -15).
void keep_view_point(state& s, ui::point extent, ui::point p, math::point2<double> old_pan,
                     double old_scale) {
  const double k = 1 / s.vertical_zoom() - 1 / old_scale;
  const double dx = (double(p.x) - extent.x) * k / s.pixel_aspect();
  const double dy = (double(p.y) - extent.y / 2) * k;
  s.set_pan({old_pan.x + dx, old_pan.y + dy});
}

// hit_test picks handles by position, so the order matters: scaling has both axes, horizontal,
// then vertical; cropping has left, top, right, bottom, then the corners top left, top right,
// bottom left, bottom right.
viewer_input::viewer_input(state& s, viewer_services& services)
    : s_(s),
      services_(&services),
      scale_handles_{{{*this, true, true}, {*this, true, false}, {*this, false, true}}},
      crop_handles_{{{*this, 1, 0},
                     {*this, 0, 1},
                     {*this, 2, 0},
                     {*this, 0, 2},
                     {*this, 1, 1},
                     {*this, 2, 1},
                     {*this, 1, 2},
                     {*this, 2, 2}}} {}

// Keeps pointers to the viewer's own flags, so the viewer must stay alive for as long as they are
// used.
void viewer_input::attach(preview_area& viewer) {
  pan_active_ = &viewer.pan_drag_active;
  layer_active_ = &viewer.layer_drag_active;
}

// ---- hit test

ui::mouse_handler* viewer_input::hit_test(ui::point p, ui::point extent, ui::point size) {
  // Stored before anything below measures from the centre; in_crop_area, create_drag_handler and
  // wheel later rely on the same extent.
  set_extent(extent, size);
  const std::int64_t x = p.x, y = p.y, H = extent.y;
  if (y >= H) return nullptr;
  if (y >= H - preview_area::infobar_height && s_.infobar_visible())
    return services_->info_spot_at(p, extent);

  const ui::point c = center();
  // The news box is given in image coordinates, so it pans and zooms with the view. Without a news
  // item the press falls through to the body.
  if (s_.layer_count() == 0 && !services_->news_text().empty()) {
    const ui::point a = plus(c, s_.image_to_view({-160, -4}));
    const ui::point b = plus(c, s_.image_to_view({160, 32}));
    if (within(x, a.x, b.x) && within(y, a.y, b.y))
      if (ui::mouse_handler* news = services_->news_item()) return news;
  }
  if (!vkr::shift_latched()) return this;

  const std::size_t i = s_.selected_layer_index();
  if (i >= s_.layer_count()) return this;
  const track_info& l = s_.layer_at(i);
  std::int32_t w, h;
  displayed_size(s_, l, w, h);
  if (w < 15 || h < 15) return this;

  const ui::point m = layer_center_on_screen(s_, l, extent_);
  // The frame lies one pixel outside the layer on each side. Its right and bottom are exclusive,
  // hence the uneven offsets in the tests below.
  const math::rect f = centered_rect(m, std::int64_t{w} + 2, std::int64_t{h} + 2);
  const std::int64_t L = f.x0, T = f.y0, R = f.x1, B = f.y1;
  const std::int64_t hs = handle_size(w, h) / 2;

  // Corners before edges, scale handles before crop handles.
  const bool left = within(x, L - 2, L + hs), right = within(x, R - hs, R + 2);
  const bool top = within(y, T - 2, T + hs), bottom = within(y, B - hs, B + 2);
  if ((left || right) && (top || bottom)) return &scale_handles_[0];
  // Side handles are three pixels thick and 2 * hs long, centred on the frame's outermost pixels:
  // L - 1 to L + 1 on the left, R - 2 to R on the right.
  if ((within(x, L - 1, L + 2) || within(x, R - 2, R + 1)) && within(y, m.y - hs, m.y + hs))
    return &scale_handles_[1];
  if (within(x, m.x - hs, m.x + hs) && (within(y, T - 1, T + 2) || within(y, B - 2, B + 1)))
    return &scale_handles_[2];

  if (!l.crop_enabled) return this;
  const math::rect cr = crop_rect_on_screen(l, s_, m);
  const std::int64_t cl = cr.x0, ct = cr.y0, crr = cr.x1, cb = cr.y1;
  // Each crop edge is a strip four pixels thick along its whole length. Two strips share a 3 x 3
  // pixel square at a corner, and that square is the corner handle.
  const bool span_x = within(x, cl - 1, crr + 1), span_y = within(y, ct - 1, cb + 1);
  const bool at_bottom = span_x && within(y, cb - 2, cb + 2);
  const bool at_top = span_x && within(y, ct - 2, ct + 2);
  const bool at_left = within(x, cl - 2, cl + 2) && span_y;
  const bool at_right = within(x, crr - 2, crr + 2) && span_y;
  // Must stay in the order in which the constructor fills crop_handles_.
  enum { e_left, e_top, e_right, e_bottom, c_top_left, c_top_right, c_bottom_left, c_bottom_right };
  auto crop = [this](int k) { return &crop_handles_[std::size_t(k)]; };
  // In a crop window so small that opposite strips overlap, right wins over left and bottom over
  // top, so it can still be enlarged from those sides.
  if (at_right) return crop(at_bottom ? c_bottom_right : at_top ? c_top_right : e_right);
  if (at_bottom) return crop(at_left ? c_bottom_left : e_bottom);
  if (at_left) return crop(at_bottom ? c_bottom_left : at_top ? c_top_left : e_left);
  if (at_top) return crop(at_left ? c_top_left : e_top);
  return this;
}

// ---- the body

int viewer_input::press(int button, ui::point, bool double_click) {
  // A brush drag puts its first dab at the press, so painting cannot wait for movement. Ctrl with
  // the right button stays a click, which keeps the menu reachable while the plain right button
  // erases.
  if (s_.can_paint())
    return button == ui::right_button && modifier_down(ctrl) ? ui::press_click : ui::press_drag;
  if (button == ui::right_button) return ui::press_click;
  // The double click must arrive as a click here, because click() opens the text editor from it.
  if (vkr::shift_latched()) return double_click ? ui::press_click : ui::press_drag;
  if (button == ui::middle_button) return ui::press_drag;
  return ui::press_drag_on_move;
}

bool viewer_input::in_crop_area(ui::point p) const {
  const std::size_t i = s_.selected_layer_index();
  if (i >= s_.layer_count()) return false;
  const track_info& l = s_.layer_at(i);
  if (!l.crop_enabled) return false;
  const math::rect r = crop_rect_on_screen(l, s_, layer_center_on_screen(s_, l, extent_));
  return ui::contains(r, p);
}

// Selects before building the drag, since the drag moves whatever is selected. A miss leaves the
// selection alone and starts nothing.
std::shared_ptr<ui::drag_handler> viewer_input::pick_layer(ui::point p) {
  const std::size_t i = layer_at_point(p, s_, center());
  if (i >= s_.layer_count()) return {};
  s_.select_layer(i);
  return std::make_shared<layer_drag_handler>(*this);
}

std::shared_ptr<ui::drag_handler> viewer_input::create_drag_handler(int button, ui::point p) {
  const bool is_shift = modifier_down(shift), is_ctrl = modifier_down(ctrl),
             is_alt = modifier_down(alt), is_caps = modifier_down(caps);
  const bool paintable = s_.can_paint();
  const std::size_t count = s_.selection_size();

  if (button == ui::left_button) {
    // Tested before Shift, so Caps wins when both are down. It never picks: the crop window or the
    // current selection moves.
    if (is_caps) {
      if (in_crop_area(p)) return std::make_shared<crop_drag_handler>(*this);
      if (count > 0) return std::make_shared<layer_drag_handler>(*this);
      return {};
    }
    if (is_shift) {
      if (in_crop_area(p)) return std::make_shared<crop_drag_handler>(*this);
      // A press inside the selected layer drags it even if another layer would be picked there;
      // Alt forces the pick.
      if (count == 1) {
        if (is_alt || !point_in_current_layer(p, s_, center())) return pick_layer(p);
        return std::make_shared<layer_drag_handler>(*this);
      }
      // Several selected layers move together from any point, as picking would change the
      // selection.
      if (count > 1) return std::make_shared<layer_drag_handler>(*this);
      return pick_layer(p);
    }
    // Comes before the paint test so that Alt pans over a paintable layer too. Ctrl with Alt is
    // left for the colour pick below.
    if (is_alt && !is_ctrl) return std::make_shared<pan_drag_handler>(*this);
    if (!paintable) return std::make_shared<pv_frame_drag_handler>(s_);
    if (!is_ctrl) return std::make_shared<pv_brush_drag_handler>(s_, center(), false);
    if (is_alt) return std::make_shared<pv_brush_color_handler>(*this);
    return std::make_shared<pv_brush_size_handler>(s_, true);
  }
  if (button == ui::right_button) {
    if (paintable) return std::make_shared<pv_brush_drag_handler>(s_, center(), true);
    return {};
  }
  if (button == ui::middle_button) {
    if (!is_shift) {
      // Ctrl makes the zoom hold the point under the press.
      if (is_alt) return std::make_shared<zoom_drag_handler>(s_, extent_, p, is_ctrl);
      return std::make_shared<pan_drag_handler>(*this);
    }
    // Unlike the left button, this picks anew even inside the selected layer.
    if (count == 1) return pick_layer(p);
    if (count > 1) return std::make_shared<layer_drag_handler>(*this);
  }
  return {};
}

void viewer_input::click(int button, ui::point p, bool double_click) {
  if (button == ui::right_button) {
    services_->show_viewer_menu(p);
    return;
  }
  if (button != ui::left_button || !double_click) return;
  if (!vkr::shift_latched()) {
    services_->execute_command("add_layer");
    return;
  }
  // The index can be out of range when no layer is selected, so it is checked before layer_at.
  const std::size_t i = s_.selected_layer_index();
  if (i < s_.layer_count() && point_in_current_layer(p, s_, center()) &&
      s_.layer_at(i).kind == track_info::st_text)
    services_->edit_text_layer(i);
}

void viewer_input::wheel(ui::point p, int amount, int axis) {
  // Division drops any remainder: 119 does nothing, while 240 on axis 1 zooms in twice and on
  // another axis zooms out twice.
  const int n = (axis == 1 ? amount : -amount) / 120;
  // Read before the zoom steps, because keep_view_point needs the old values.
  const math::point2<double> pan = s_.pan();
  const double scale = s_.vertical_zoom();
  for (int k = 0; k < -n; ++k) s_.decrease_zoom_factor();
  for (int k = 0; k < n; ++k) s_.increase_zoom_factor();
  if (modifier_down(ctrl)) keep_view_point(s_, extent_, p, pan, scale);
}

ui::cursor_handle viewer_input::cursor(ui::point) {
  if (s_.can_paint()) return platform::cursor_shape::cross;
  return {};
}

std::u16string viewer_input::tooltip(ui::point p) {
  if (!s_.pv_tooltip_enabled()) return {};
  // Caps is not tested, so the tooltip still shows while it is down.
  if (modifier_down(shift) || modifier_down(ctrl) || modifier_down(alt)) return {};
  return services_->format_pixel_info(p);
}

}  // namespace vkr

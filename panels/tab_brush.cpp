// The brush tab's rows and its stamp preview.
#include "panels/tab_brush.h"

#include <utility>
#include <vector>

#include "color/draw.h"
#include "foundation/string_table.h"
#include "panels/bound_rows.h"
#include "panels/color_row.h"
#include "shell/ui/drawing.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/static_text.h"

namespace panel {

namespace {

brush_size_drag_maker& drag_maker() {
  static brush_size_drag_maker maker;
  return maker;
}

// The stamp is drawn in the panel's light blue, only its alpha taken from the brush.
constexpr lib::color stamp_color{255, 107, 190, 245};

struct brush_row {
  const char* label;
  int dy;  // the heading's offset from the first row; the field lies 17 below it
  std::function<double(const vkr::state&)> get;
  std::function<void(vkr::state&, std::int32_t)> set;
  double step;
  double range_min;
};

}  // namespace

void install_brush_size_drag(brush_size_drag_maker maker) { drag_maker() = std::move(maker); }

ui_brush_preview::ui_brush_preview(ui::point centre, int width, int height, vkr::state& s)
    : centre_(centre), width_(width), height_(height), state_(&s) {}

math::rect ui_brush_preview::box(ui::point origin) const {
  return rect_from_center({origin.x + centre_.x, origin.y + centre_.y}, width_, height_);
}

ui::mouse_handler* ui_brush_preview::hit_test(ui::point p, ui::point origin, ui::point) {
  return ui::contains(box(origin), p) ? this : nullptr;
}

void ui_brush_preview::paint(img::image& canvas, ui::point origin) {
  const math::rect r = box(origin);
  const bool on = state_->can_paint();
  if (on) {
    const img::image& stamp = state_->brush_preview_stamp();
    ui::point at{origin.x + centre_.x, origin.y + centre_.y};
    // A stamp wider than the box less a margin starts 4 or 5 pixels inside its left edge.
    if (stamp.width > width_ - 8) at.x += (stamp.width - width_ + 8) / 2;
    lib::color c = stamp_color;
    c.a = state_->brush_color().a;
    if (stamp.width > 0 && stamp.height > 0) ui::draw_mask(canvas, stamp, at, {c, 0}, r);
  }
  draw_frame(canvas, r, on ? ui::palette::frame : ui::palette::dim);
}

int ui_brush_preview::press(int which, ui::point, bool double_click) {
  if (which == ui::left_button && !double_click && drag_maker()) return ui::press_drag;
  return ui::press_click;
}

std::shared_ptr<ui::drag_handler> ui_brush_preview::create_drag_handler(int, ui::point) {
  if (!drag_maker()) return {};
  return drag_maker()(*state_, false);
}

std::u16string ui_brush_preview::tooltip(ui::point) {
  return translate("panel.brush_preview_hint");
}

pp_tab_brush::pp_tab_brush(vkr::state& s, int height) {
  const int top = 9 - height / 2;
  const auto can_paint = [&s] { return s.can_paint(); };
  const std::vector<brush_row> rows = {
      {"pp_tab_brush.size", 0, [](const vkr::state& st) { return st.brush_size(); },
       [](vkr::state& st, std::int32_t v) { st.set_brush_size(v); }, 1, 1},
      {"pp_tab_brush.softness", 37, [](const vkr::state& st) { return st.brush_softness(); },
       [](vkr::state& st, std::int32_t v) { st.set_brush_softness(v); }, 10, 1},
      {"pp_tab_brush.spacing", 74, [](const vkr::state& st) { return st.brush_spacing(); },
       [](vkr::state& st, std::int32_t v) { st.set_brush_spacing(v); }, 5, 5},
      {"pp_tab_brush.opacity", 111, [](const vkr::state& st) { return st.brush_opacity(); },
       [](vkr::state& st, std::int32_t v) { st.set_brush_opacity(v); }, 10, 0},
  };
  for (const brush_row& row : rows) {
    add(std::make_shared<ui_static_text>(ui::point{0, top + row.dy}, row.label, can_paint));
    auto field = std::make_shared<ui_edit_field>(
        ui::point{0, top + row.dy + 17}, can_paint, [&s, get = row.get] { return get(s); },
        [&s, set = row.set](double v) { set(s, round_to_int(v)); });
    field->set_format(u"%.0f");
    field->set_step(row.step);
    field->set_drag_step(1);
    field->set_range(row.range_min, 100);
    add(field);
  }
  add(std::make_shared<ui_brush_preview>(ui::point{0, top + 183}, ui_brush_preview::default_width,
                                         ui_brush_preview::default_height, s));
  // The opacity is the colour's alpha byte: a colour edit keeps it.
  add_color_row(
      *this, top + 223, can_paint, [&s] { return s.brush_color(); },
      [&s](lib::color c) {
        c.a = s.brush_color().a;
        s.set_brush_color(c);
      });
}

}  // namespace panel

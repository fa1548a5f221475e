// The colour field and the colour spot. Neither keeps the colour: every paint, drag and
// commit reads the getter.
#include "shell/ui/color_field.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "color/draw.h"
#include "foundation/clipboard_text.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"

namespace {

// Clamping comes before the cast, since converting a double outside the target's range is
// undefined.
std::uint8_t to_byte(double v) {
  const double r = std::round(v);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Three decimal numbers separated by white space, as "%d %d %d" reads them; text after the
// third is ignored. A number too long for any component is read as out of range.
bool read_three(const std::u16string& text, int (&out)[3]) {
  std::size_t i = 0;
  // Leading spaces are skipped before each number. On failure the earlier elements of out may
  // already be written, so callers use out only after a true result.
  for (int& v : out) {
    while (i < text.size() && text[i] == u' ') ++i;
    if (i == text.size() || !is_digit(text[i])) return false;
    long value = 0;
    // Capping at every digit keeps value from overflowing however long the run is: 99999999999
    // ends as 1000, which a limit of 255 then refuses.
    for (; i < text.size() && is_digit(text[i]); ++i)
      value = std::min(value * 10 + (text[i] - u'0'), 1000L);
    v = static_cast<int>(value);
  }
  return true;
}

std::u16string rgb_text(const lib::color& c) {
  return widen_string(std::to_string(c.r) + ' ' + std::to_string(c.g) + ' ' + std::to_string(c.b));
}

}  // namespace

lib::color shift_lightness(const lib::color& color, int delta) {
  const int mn = std::min({color.r, color.g, color.b});
  const int mx = std::max({color.r, color.g, color.b});
  lib::color out = color;
  // Greys must be split off: black would divide by mx + mn = 0 below, and white by 255 - lightness
  // = 0.
  if (mn == mx) {
    const auto grey = static_cast<std::uint8_t>(std::clamp(mn + delta, 0, 255));
    out.r = out.g = out.b = grey;
    return out;
  }
  const double lightness = (mx + mn) / 2.0;
  const double shifted = std::clamp(lightness + delta, 0.0, 255.0);
  // c1 is the component's share with the old lightness taken out, and c2 puts the new lightness
  // back in. Each has one formula up to 127 and another above, so a shift may cross the middle.
  // For (10, 250, 130) by -30, lightness goes from 130 to 100: 250 gives c1 = (125.49 - 3) / 125 =
  // 0.98, then 0.98 x 200 = 196. The factor 1.9921875 is 255 / 128, the inverse of the scaling in
  // c1.
  const auto component = [&](double c) {
    const double c1 =
        lightness > 127 ? (c * 128 / 255 + 127 - lightness) / (255 - lightness) : c / (mx + mn);
    const double c2 =
        shifted > 127 ? ((255 - shifted) * c1 + shifted - 127) * 1.9921875 : c1 * 2 * shifted;
    return to_byte(c2);
  };
  out.r = component(color.r);
  out.g = component(color.g);
  out.b = component(color.b);
  return out;
}

ui_color_field::ui_color_field(ui::point centre, std::function<bool()> enabled,
                               std::function<lib::color()> getter,
                               std::function<void(lib::color)> setter)
    : centre_(centre),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

ui::mouse_handler* ui_color_field::hit_test(ui::point p, ui::point origin, ui::point) {
  // A disabled field is not hit at all. This is the gate for the mouse: press, click and show_menu
  // do not ask enabled_ themselves.
  if (!enabled_()) return nullptr;
  const ui::point c{origin.x + centre_.x, origin.y + centre_.y};
  return ui::contains(rect_from_center(c, width, height), p) ? this : nullptr;
}

void ui_color_field::paint(img::image& canvas, ui::point origin) {
  const ui::point c{origin.x + centre_.x, origin.y + centre_.y};
  const math::rect box = rect_from_center(c, width, height);
  const int left = box.x0, bottom = box.y1;
  // Tested before enabled_, so text being typed stays visible even if the field becomes disabled
  // meanwhile.
  if (typed_.editing()) {
    ui::draw_typing(canvas, box, c, typed_.text());
    return;
  }
  const bool active = enabled_();
  draw_frame(canvas, box, active ? ui::palette::frame : ui::palette::dim);
  std::u16string shown = u"---";
  if (active) {
    const lib::color colour = getter_();
    shown = rgb_text(colour);
    const int mn = std::min({colour.r, colour.g, colour.b});
    const int mx = std::max({colour.r, colour.g, colour.b});
    // The half is an integer division, so 1.0 is reached only by white: 509 / 2 gives 254.
    const double lightness = ((mx + mn) / 2) / 255.0;
    // 92 columns, each one pixel wide, fill the 94 pixel box between its side borders.
    for (int i = 0; i <= 91; ++i)
      ui::fill_rect(canvas, {left + 1 + i, bottom - 3, left + 2 + i, bottom - 1},
                    lib::lerp_color(ui::palette::scale_dark, ui::palette::value, i / 91.0));
    // The marker is two pixels wide, so k stops at 90 to keep it on the scale. It is drawn after
    // the scale, which would otherwise cover it.
    const int k = lightness >= 1 ? 90 : static_cast<int>(std::round(lightness * 90));
    ui::fill_rect(canvas, {left + 1 + k, bottom - 3, left + 3 + k, bottom - 1}, ui::palette::edit);
  }
  ui::draw_value_text(canvas, c, shown, active ? ui::palette::value : ui::palette::dim);
}

void ui_color_field::focus_begin() { typed_.begin(); }

void ui_color_field::focus_char(char16_t ch) {
  // Backspace is tried before the length limit; the other way round, a full text could not be
  // shortened.
  if (typed_.backspace(ch) || typed_.size() >= max_text) return;
  const std::u16string& text = typed_.text();
  // A space needs a digit before it, so the text cannot start with one or hold two in a row.
  const bool space_allowed = ch == u' ' && !text.empty() && text.back() != u' ';
  if (is_digit(ch) || space_allowed) typed_.append(ch);
}

void ui_color_field::focus_commit() {
  int rgb[3];
  // Typing ends before the text is checked, so a refused entry closes the editor too and leaves
  // the colour as it was.
  const std::u16string text = typed_.end();
  // read_three must succeed before rgb is looked at, as it may be partly unset otherwise. No lower
  // limit is needed because signs are not read.
  if (!read_three(text, rgb) || !std::all_of(rgb, rgb + 3, [](int v) { return v <= 255; })) return;
  // Starting from the current colour keeps its alpha, which is not typed.
  lib::color c = getter_();
  c.r = static_cast<std::uint8_t>(rgb[0]);
  c.g = static_cast<std::uint8_t>(rgb[1]);
  c.b = static_cast<std::uint8_t>(rgb[2]);
  setter_(c);
}

void ui_color_field::focus_cancel() { typed_.end(); }

int ui_color_field::press(int which, ui::point, bool double_click) {
  // The second press of a double click must count as a click, not a drag, so that click() can open
  // typing.
  return which == ui::left_button && !double_click ? ui::press_drag : ui::press_click;
}

std::shared_ptr<ui::drag_handler> ui_color_field::create_drag_handler(int, ui::point) {
  // The start colour is read once here. The handler gets its own copy of the setter and holds no
  // pointer to the field.
  return std::make_shared<ui_cf_drag_handler>(getter_(), setter_);
}

void ui_color_field::show_menu() {
  ui::control_menu menu;
  menu.add_item(translate("ui_cm_copy"), [this] { clipboard_set_color(getter_()); });
  menu.add_item(
      translate("ui_cm_paste"),
      [this] {
        lib::color c{255, 0, 0, 0};
        // The clipboard is read again when the item is chosen, as its content may have changed
        // since the menu opened.
        if (!clipboard_get_color(c)) return;
        c.a = getter_().a;
        setter_(c);
      },
      clipboard_has_color());
  menu.show(true);
}

void ui_color_field::click(int which, ui::point, bool double_click) {
  if (which == ui::right_button) {
    show_menu();
  } else if (which == ui::left_button && double_click) {
    // The lock is empty when no shared pointer owns the field, and then typing does not start.
    if (auto self = weak_from_this().lock()) set_focus(self);
  }
}

std::u16string ui_color_field::tooltip(ui::point) { return translate("panel.color_field_hint"); }

ui_cf_drag_handler::ui_cf_drag_handler(lib::color start, std::function<void(lib::color)> setter)
    : start_(start), setter_(std::move(setter)) {}

void ui_cf_drag_handler::move(ui::point p) {
  const int dy = p.y - start_point_.y;
  // The band includes its edges: dy = 64 still shifts by one step a pixel, 65 gives delta 0.
  // Coming back inside resumes from the same start point.
  const int delta =
      dy < -ui_color_field::drag_band || dy > ui_color_field::drag_band ? 0 : p.x - start_point_.x;
  setter_(shift_lightness(start_, delta));
}

// Sets the stored colour itself, with no rounding through shift_lightness.
void ui_cf_drag_handler::cancel() { setter_(start_); }

ui_color_spot::ui_color_spot(ui::point centre, std::function<bool()> enabled,
                             std::function<lib::color()> getter,
                             std::function<void(lib::color)> setter)
    : centre_(centre),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

ui::mouse_handler* ui_color_spot::hit_test(ui::point p, ui::point origin, ui::point) {
  if (!enabled_()) return nullptr;
  const ui::point c{origin.x + centre_.x, origin.y + centre_.y};
  return ui::contains(rect_from_center(c, width, height), p) ? this : nullptr;
}

void ui_color_spot::paint(img::image& canvas, ui::point origin) {
  const int cx = origin.x + centre_.x, cy = origin.y + centre_.y;
  const bool active = enabled_();
  if (active) {
    // Without the mask picture only the frame is drawn.
    if (const img::image* mask = named_image("color_spot.tga")) {
      lib::color c = getter_();
      // Only this local copy is made opaque; the setting keeps its alpha.
      c.a = 255;
      // Placed by its size whatever its centre point, so the swatch sits centred in the frame.
      ui::draw_mask(
          canvas, *mask,
          {cx - mask->width / 2 + mask->center[0], cy - mask->height / 2 + mask->center[1]},
          {c, 0});
    }
  }
  draw_frame(canvas, rect_from_center({cx, cy}, width, height),
             active ? ui::palette::frame : ui::palette::dim);
}

void ui_color_spot::click(int which, ui::point, bool) {
  if (which != ui::left_button) return;
  lib::color c = getter_();
  // c carries the current colour in and the chosen one out. A false result leaves the setter
  // uncalled.
  if (ui::choose_color(c)) setter_(c);
}

std::u16string ui_color_spot::tooltip(ui::point) { return translate("panel.color_spot_hint"); }

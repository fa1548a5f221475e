// The numeric field and its drag. Settings may change at any time: every paint and step
// reads them and the bound functions afresh.
#include "shell/ui/edit_field.h"

#include <cmath>

#include "color/draw.h"
#include "color/text_render.h"
#include "foundation/clipboard_text.h"
#include "foundation/string_table.h"
#include "platform/clipboard.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"
#include "shell/ui/number_text.h"

namespace {

// Shows a number that its owner holds: every display reads it through getter_ and every change
// goes out through setter_, with no clamping to the range here. Typing lives in typed_ from
// focus_begin until a commit or cancel ends it, and paint shows that text in place of the value
// meanwhile. A left press starts a drag, for which create_drag_handler makes a ui_ef_drag_handler
// with its own start value and copy of the setter. Reset keeps the replaced value in saved_, so a
// second reset can bring it back.
constexpr lib::color no_color{0, 0, 0, 0};
constexpr lib::color track_color{255, 22, 48, 67};
constexpr const char* label_style = "panel.label";
// The display buffer holds 64 units and the copy buffer 384, each with its terminator.
constexpr std::size_t display_limit = 63;
constexpr std::size_t copy_limit = 383;

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

ui_edit_field::ui_edit_field(ui::point position, std::function<bool()> enabled,
                             std::function<double()> getter, std::function<void(double)> setter)
    : position_(position),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

void ui_edit_field::set_drag_step(double step) {
  drag_step_ = step;
  // The fine step, used while Alt is held, is a fifth of the normal one: 0.5 gives 0.1.
  fine_step_ = 0.2 * step;
}

void ui_edit_field::set_range(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void ui_edit_field::set_format(std::u16string format) {
  // Copied before the move below, which leaves the argument without a dependable value.
  copy_format_ = format;
  format_ = std::move(format);
}

void ui_edit_field::set_scale(int mode) {
  scale_ = mode;
  // This replaces the default and the saved value, so a default of the caller's own must be set
  // after the scale. The logarithmic default is 1 because zero has no finite logarithm.
  set_default_value(mode == scale_logarithmic ? 1.0 : 0.0);
}

void ui_edit_field::set_default_value(double value) {
  default_ = [value] { return value; };
  // With the saved value equal to the default there is nothing for an undo to restore.
  saved_ = value;
}

void ui_edit_field::set_default_function(std::function<double()> value) {
  default_ = std::move(value);
  // The function is called at once, so it must not be empty and what it reads must already exist.
  saved_ = default_();
}

math::rect ui_edit_field::box(ui::point origin) const {
  return rect_from_center({origin.x + position_.x, origin.y + position_.y}, width_, height_);
}

int ui_edit_field::indicator_offset(double v) const {
  // On a logarithmic scale the range is given in powers of ten: -2 to 2 means 0.01 to 100. Zero
  // becomes minus infinity and a negative value NaN, and both end at offset 0.
  if (scale_ == scale_logarithmic) v = std::log10(v);
  // The mark is 2 pixels wide and the frame takes 1 on each side, which leaves width - 4 to
  // travel. At width 54 and range -2 to 2, the value 10 gives t = 0.75 and 37.5 rounds to 38.
  const int n = width_ - 4;
  if (!(v > minimum_)) return 0;  // NaN too
  const double t = (v - minimum_) / (maximum_ - minimum_);
  return t >= 1 ? n : static_cast<int>(std::round(t * n));
}

std::u16string ui_edit_field::shown_value() {
  return ui::format_number(format_, getter_(), display_limit);
}

ui::mouse_handler* ui_edit_field::hit_test(ui::point p, ui::point origin, ui::point) {
  if (!visible_() || !enabled_()) return nullptr;
  const math::rect b = box(origin);
  return ui::contains(b, p) ? this : nullptr;
}

void ui_edit_field::paint(img::image& canvas, ui::point origin) {
  // A field being typed into stays on screen even when it has just become invisible.
  if (!typed_.editing() && !visible_()) return;
  const math::rect b = box(origin);
  const ui::point centre{origin.x + position_.x, origin.y + position_.y};
  const bool enabled = enabled_();
  if (typed_.editing()) {
    ui::draw_typing(canvas, b, centre, typed_.text());
  } else {
    draw_frame(canvas, b, enabled ? ui::palette::frame : ui::palette::dim);
    const lib::color colour = enabled && !read_only() ? ui::palette::value : ui::palette::dim;
    std::u16string shown = u"---";
    if (enabled) {
      // The getter is called only while the field is enabled; otherwise the dashes stand in for a
      // value.
      const double v = getter_();
      shown = ui::format_number(format_, v, display_limit);
      // Without a proper range no track is drawn, which also keeps indicator_offset from dividing
      // by zero.
      if (maximum_ > minimum_) {
        ui::fill_rect(canvas, {b.x0 + 1, b.y1 - 3, b.x1 - 1, b.y1 - 1}, track_color);
        const int n = indicator_offset(v);
        ui::fill_rect(canvas, {b.x0 + n + 1, b.y1 - 3, b.x0 + n + 3, b.y1 - 1}, indicator_color_);
      }
    }
    ui::draw_value_text(canvas, centre, shown, colour);
  }
  if (!label_.empty())
    text::draw_styled_text(label_, 0, label_style, canvas, {b.x0 - 8, centre.y},
                           enabled ? ui::palette::caption : ui::palette::dim, 1, 1, no_color,
                           no_color);
}

void ui_edit_field::focus_begin() { typed_.begin(); }

void ui_edit_field::focus_char(char16_t ch) {
  // Backspace comes before the length test, so a full field can still be shortened.
  if (typed_.backspace(ch) || typed_.size() >= max_text) return;
  const std::u16string& text = typed_.text();
  // A sign is taken only as the first character and the point only once: "-1.5" can be typed,
  // while the second point of "1.5." is dropped.
  const bool sign = (ch == u'+' || ch == u'-') && text.empty();
  const bool point = ch == u'.' && text.find(u'.') == std::u16string::npos;
  if (is_digit(ch) || sign || point) typed_.append(ch);
}

void ui_edit_field::focus_commit() {
  double v = 0;
  // end() closes the typing whether or not the text parses; a text that is no number leaves the
  // value as it was.
  if (ui::parse_number(typed_.end(), v)) setter_(v);
}

void ui_edit_field::focus_cancel() { typed_.end(); }

int ui_edit_field::press(int which, ui::point, bool double_click) {
  // A read-only field and a double click answer with a click, so no drag starts and click() gets
  // to handle them.
  return which == ui::left_button && !double_click && !read_only() ? ui::press_drag
                                                                   : ui::press_click;
}

std::shared_ptr<ui::drag_handler> ui_edit_field::create_drag_handler(int, ui::point) {
  // Alt is read once, when the drag starts; pressing or releasing it later does not change the
  // step.
  const double step = ui::is_modifier_down(2) ? fine_step_ : drag_step_;
  return std::make_shared<ui_ef_drag_handler>(step, getter_(), scale_, setter_);
}

void ui_edit_field::click(int which, ui::point, bool double_click) {
  if (which == ui::right_button) {
    // A right-click function replaces the context menu altogether.
    if (right_click_) {
      right_click_();
      return;
    }
    ui::control_menu menu;
    context_menu(menu);
    menu.show(true);
  } else if (which == ui::left_button && double_click) {
    if (read_only()) return;
    if (ui::is_modifier_down(1)) {
      toggle_reset();
    } else if (auto self = weak_from_this().lock()) {
      // Locking the weak pointer yields null for a field that no shared_ptr owns, which then
      // simply does not take the focus.
      set_focus(self);
    }
  }
}

void ui_edit_field::wheel(ui::point, int amount, int axis) {
  if (read_only()) return;
  if (axis == 0) amount = -amount;
  const int notches = amount / 120;
  // The value is rounded to whole steps before the notches are added. With step 0.5, value 3.2 and
  // amount 240 on axis 0: notches = -2, k = 6, and the setter gets 2.0.
  const double k = std::round(getter_() / step_);
  setter_((notches + k) * step_);
}

std::u16string ui_edit_field::tooltip(ui::point) { return translate("panel.edit_field_hint"); }

void ui_edit_field::copy_value() {
  vkr::platform::set_clipboard_wide_text(ui::format_number(copy_format_, getter_(), copy_limit));
}

void ui_edit_field::paste_value() {
  if (read_only()) return;
  double v = 0;
  if (clipboard_get_number(v)) setter_(v);
}

void ui_edit_field::toggle_reset() {
  if (read_only()) return;
  const double v = getter_(), d = default_();
  // With default 0 and value 5, the first call saves 5 and sets 0; the next finds the default in
  // place and sets 5 again.
  if (v != d) {  // a NaN on either side too
    saved_ = v;
    setter_(d);
  } else {
    setter_(saved_ != d ? saved_ : d);
  }
}

void ui_edit_field::context_menu(ui::control_menu& menu) {
  const bool writable = !read_only();
  // The items hold a plain this, so the field must be alive when one of them runs.
  menu.add_item(translate("ui_cm_copy"), [this] { copy_value(); });
  menu.add_item(
      translate("ui_cm_paste"), [this] { paste_value(); }, writable && clipboard_has_number());
  menu.add_separator();
  const double d = default_();
  // The same case in which toggle_reset would restore the saved value, so the caption matches what
  // the item does.
  const bool undo = writable && getter_() == d && saved_ != d;
  menu.add_item(
      translate(undo ? "ui_cm_undo_reset" : "ui_cm_reset"), [this] { toggle_reset(); }, writable);
}

ui_ef_drag_handler::ui_ef_drag_handler(double step, double start_value, int scale,
                                       std::function<void(double)> setter)
    : step_(step), start_value_(start_value), scale_(scale), setter_(std::move(setter)) {}

void ui_ef_drag_handler::move(ui::point p) {
  const int dy = p.y - start_point_.y;
  // Beyond the band the distance counts as 0 and the start value returns. Distances are taken from
  // the press point, not added up, so moving back into the band resumes the drag where the pointer
  // is.
  const int dx =
      dy < -ui_edit_field::drag_band || dy > ui_edit_field::drag_band ? 0 : p.x - start_point_.x;
  const double d = dx * step_;
  // With step 0.01 a move of 100 pixels gives d = 1: a linear field gains 1, a logarithmic one is
  // multiplied by 10.
  setter_(scale_ == ui_edit_field::scale_logarithmic ? start_value_ * std::pow(10.0, d)
                                                     : start_value_ + d);
}

// Each move has already passed its value on, so cancelling must send the start value again.
void ui_ef_drag_handler::cancel() { setter_(start_value_); }

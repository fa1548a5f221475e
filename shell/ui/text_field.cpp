// The text field. Lengths count UTF-16 units, but a cut never splits a surrogate pair and
// Backspace removes a whole pair.
#include "shell/ui/text_field.h"

#include <algorithm>

#include "foundation/string_table.h"
#include "platform/clipboard.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"

namespace {

using ui::is_high_surrogate;
using ui::is_low_surrogate;

// The first n units, one fewer where the n-th would leave a pair's first half alone.
std::u16string_view head(std::u16string_view s, std::size_t n) {
  // With "ab" and one emoji (four units) and n = 3, the cut would fall between the emoji's halves,
  // so n drops to 2. An n past the end keeps the whole text.
  if (n > 0 && n < s.size() && is_high_surrogate(s[n - 1]) && is_low_surrogate(s[n])) --n;
  return s.substr(0, n);
}

// The last n units, one fewer where the first would be a pair's second half.
std::u16string_view tail(std::u16string_view s, std::size_t n) {
  // n must not exceed the length, or the unsigned subtraction wraps; typed_tail calls this only
  // for a longer text.
  std::size_t from = s.size() - n;
  // At n = 0 from equals the length, so the test of n comes before s[from] is read.
  if (from > 0 && n > 0 && is_low_surrogate(s[from]) && is_high_surrogate(s[from - 1])) ++from;
  return s.substr(from);
}

}  // namespace

ui_text_field::ui_text_field(ui::point position, std::function<bool()> enabled,
                             std::function<std::u16string()> getter,
                             std::function<void(std::u16string)> setter)
    : position_(position),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {}

math::rect ui_text_field::box(ui::point origin) const {
  return rect_from_center({origin.x + position_.x, origin.y + position_.y}, width_, height_);
}

std::u16string ui_text_field::typed_tail() const {
  // The setter of the length holds it at zero or above, so the cast cannot turn a negative count
  // into a huge one.
  const auto n = static_cast<std::size_t>(visible_length_);
  const std::u16string& text = typed_.text();
  return text.size() > n ? u"..." + std::u16string(tail(text, n)) : text;
}

std::u16string ui_text_field::shown_text() {
  // Editing is asked before enabled, so a field disabled in the middle of an edit goes on showing
  // what is typed.
  if (typed_.editing()) return typed_tail() + u"_";
  const auto n = static_cast<std::size_t>(visible_length_);
  // The getter is not called while the field is disabled.
  std::u16string shown = enabled_() ? getter_() : u"---";
  if (shown.size() > n) shown = std::u16string(head(shown, n)) + u"...";
  std::replace(shown.begin(), shown.end(), u'\n', u' ');
  return shown;
}

ui::mouse_handler* ui_text_field::hit_test(ui::point p, ui::point origin, ui::point) {
  // A disabled field is not hit, so it gets no click, menu or tooltip.
  if (!enabled_()) return nullptr;
  const math::rect b = box(origin);
  return ui::contains(b, p) ? this : nullptr;
}

void ui_text_field::paint(img::image& canvas, ui::point origin) {
  const math::rect b = box(origin);
  const ui::point centre{origin.x + position_.x, origin.y + position_.y};
  if (typed_.editing()) {
    // The text goes without the "_" that shown_text adds, as draw_typing draws the cursor itself.
    ui::draw_typing(canvas, b, centre, typed_tail());
    return;
  }
  const bool enabled = enabled_();
  draw_frame(canvas, b, enabled ? ui::palette::frame : ui::palette::dim);
  ui::draw_value_text(canvas, centre, shown_text(), enabled ? ui::palette::value : ui::palette::dim,
                      width_);
}

void ui_text_field::focus_begin() { typed_.begin(); }

void ui_text_field::focus_char(char16_t ch) {
  // A Backspace is used up here even when nothing is left to remove; other characters are appended
  // unfiltered.
  if (!typed_.backspace(ch)) typed_.append(ch);
}

// The edit ends before the setter runs, so a setter that asks editing() gets false. An empty text
// is handed on too.
void ui_text_field::focus_commit() { setter_(typed_.end()); }

void ui_text_field::focus_cancel() { typed_.end(); }

void ui_text_field::show_menu() {
  ui::control_menu menu;
  // Copies the getter's whole text, not the shortened one on show.
  menu.add_item(translate("ui_cm_copy"),
                [this] { vkr::platform::set_clipboard_wide_text(getter_()); });
  menu.add_item(
      translate("ui_cm_paste"),
      [this] {
        std::u16string text;
        // When the clipboard yields no text the setter is not called. Line feeds are passed on as
        // they are.
        if (vkr::platform::get_clipboard_text(text)) setter_(std::move(text));
      },
      vkr::platform::clipboard_has_text());
  menu.show(true);
}

void ui_text_field::click(int which, ui::point, bool double_click) {
  if (which == ui::right_button) {
    if (right_click_)
      right_click_();
    else
      show_menu();
  } else if (which == ui::left_button && double_click) {
    // A field that no shared pointer owns has no self to lock, and the double click then does
    // nothing.
    if (double_click_)
      double_click_();
    else if (auto self = weak_from_this().lock())
      set_focus(self);
  }
}

std::u16string ui_text_field::tooltip(ui::point) { return translate(hint_key_); }

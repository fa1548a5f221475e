// The chooser's look and interaction over its five enumerating operations, and the chooser
// over a table of ids.
#include "shell/ui/chooser.h"

#include <cstdlib>

#include "foundation/string_table.h"
#include "foundation/text.h"
#include "shell/ui/drawing.h"
#include "shell/ui/field_kit.h"

namespace {

constexpr const char* value_style = "panel.value";
// The arrows take 16 pixels at each end of the box.
constexpr int arrows_width = 32;

}  // namespace

// The arrows are placed relative to the box centre, so hit_test and paint hand them that centre as
// their origin. At width 111 the offsets are 8 - 55 = -47 and 111 - 55 - 9 = 47. The lambdas
// capture this, so a copied chooser would have arrows driving the original.
ui_basic_chooser::ui_basic_chooser(int x, int y, int width, int height,
                                   std::function<bool()> enabled, std::function<int()> getter,
                                   std::function<void(int)> setter)
    : x_(x),
      y_(y),
      width_(width),
      height_(height),
      enabled_(std::move(enabled)),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      previous_(
          8 - width / 2, 0, false, [this] { return active(); },
          [this] {
            // Without this test an empty ui_chooser would set 0, which previous_choice returns
            // when it has no ids.
            if (active()) setter_(previous_choice(getter_()));
          }),
      next_(
          width - width / 2 - 9, 0, true, [this] { return active(); },
          [this] {
            if (active()) setter_(next_choice(getter_()));
          }) {}

bool ui_basic_chooser::active() { return enabled_() && choice_count() != 0; }

void ui_basic_chooser::append_choices(ui::control_menu& menu) {
  const int count = choice_count();
  const int current = getter_();
  menu.begin_radio_items();
  int id = first_choice();
  // next_choice wraps and gives no end mark, so the count bounds the loop. Ids 1, 4 and 9 are
  // added in that order, and id ends back at 1. A current value outside the table leaves every
  // item unchecked.
  for (int i = 0; i < count; ++i) {
    menu.add_check_item(
        choice_caption(id), [this, id] { setter_(id); }, id == current);
    id = next_choice(id);
  }
  menu.end_radio_items();
}

std::u16string ui_basic_chooser::shown_caption() {
  // The getter is not called while inactive. A value missing from a ui_chooser's table still
  // shows, as "(5)" for 5.
  const std::u16string text = active() ? choice_caption(getter_()) : u"---";
  return fit_text(text, value_style, width_ - arrows_width);
}

ui::mouse_handler* ui_basic_chooser::hit_test(ui::point p, ui::point origin, ui::point size) {
  const ui::point centre{origin.x + x_, origin.y + y_};
  // Both arrows are asked, so that neither keeps a hover state the pointer has left.
  auto* const on_next = next_.hit_test(p, centre, size);
  auto* const on_previous = previous_.hit_test(p, centre, size);
  // The arrows lie inside the box, so they must win before the box itself is tried.
  if (on_next) return on_next;
  if (on_previous) return on_previous;
  return ui::contains(rect_from_center(centre, width_, height_), p) ? this : nullptr;
}

void ui_basic_chooser::paint(img::image& canvas, ui::point origin) {
  const bool on = active();
  const ui::point centre{origin.x + x_, origin.y + y_};
  draw_frame(canvas, rect_from_center(centre, width_, height_),
             on ? ui::palette::frame : ui::palette::dim);
  ui::draw_value_text(canvas, centre, shown_caption(), on ? ui::palette::value : ui::palette::dim);
  previous_.paint(canvas, centre);
  next_.paint(canvas, centre);
}

void ui_basic_chooser::click(int which, ui::point, bool) {
  if (which != ui::right_button) return;
  // A custom menu comes before the active() test, so it opens even while the chooser is disabled
  // or empty.
  if (menu_) {
    menu_();
    return;
  }
  if (!active()) return;
  ui::control_menu menu;
  append_choices(menu);
  menu.show(true);
}

void ui_basic_chooser::wheel(ui::point, int amount, int) {
  // One step for each whole 120; a remainder is dropped here.
  const int steps = std::abs(amount / 120);
  for (int i = 0; i < steps; ++i) {
    // Both the state and the value are read afresh for each step, because setter_ may change them.
    // With ids 1, 4, 9 and value 4, an amount of -240 sets 9 and then 1.
    if (!active()) continue;
    // Towards the user (negative) is the next choice.
    setter_(amount < 0 ? next_choice(getter_()) : previous_choice(getter_()));
  }
}

std::u16string ui_basic_chooser::tooltip(ui::point) { return translate(hint_key_); }

ui_chooser::ui_chooser(int x, int y, int width, int height, std::function<bool()> enabled,
                       std::function<int()> getter, std::function<void(int)> setter)
    : ui_basic_chooser(x, y, width, height, std::move(enabled), std::move(getter),
                       std::move(setter)) {}

void ui_chooser::add_choice(int id, std::string caption_key) {
  choices_[id] = std::move(caption_key);
}

int ui_chooser::choice_count() { return static_cast<int>(choices_.size()); }

int ui_chooser::first_choice() { return choices_.empty() ? 0 : choices_.begin()->first; }

int ui_chooser::next_choice(int id) {
  if (choices_.empty()) return 0;
  const auto it = choices_.find(id);
  // The end() test must come first: std::next on end() is undefined.
  if (it == choices_.end() || std::next(it) == choices_.end()) return choices_.begin()->first;
  return std::next(it)->first;
}

int ui_chooser::previous_choice(int id) {
  if (choices_.empty()) return 0;
  const auto it = choices_.find(id);
  // begin() has no predecessor, so it is caught before std::prev and wraps to the largest id.
  if (it == choices_.end() || it == choices_.begin()) return choices_.rbegin()->first;
  return std::prev(it)->first;
}

std::u16string ui_chooser::choice_caption(int id) {
  // Looked up with find because operator[] would insert an empty entry for an unknown id and
  // change the count.
  const auto it = choices_.find(id);
  if (it != choices_.end()) return translate(it->second);
  return widen_string("(" + std::to_string(id) + ")");
}

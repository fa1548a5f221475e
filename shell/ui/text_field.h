// A one-line text box with the look of the numeric field: it shows a text read through a
// getter, takes typed text after a double click and hands it to a setter on Enter, and offers
// Copy and Paste in its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/ui/field_kit.h"
#include "shell/ui/toolkit.h"

class ui_text_field final : public ui_object,
                            public ui_focus_handler,
                            public ui::mouse_handler,
                            public std::enable_shared_from_this<ui_text_field> {
 public:
  // Create it under a shared pointer: it hands itself to the focus holder. The functions must
  // be set: calling an empty one throws.
  ui_text_field(ui::point position, std::function<bool()> enabled,
                std::function<std::u16string()> getter, std::function<void(std::u16string)> setter);

  // Characters shown before the text is shortened with "..."; a negative count shows none.
  void set_visible_length(int length) { visible_length_ = length < 0 ? 0 : length; }
  void set_hint(std::string key) { hint_key_ = std::move(key); }
  // Run on a right click in place of the menu, and on a left double click in place of editing.
  void set_right_click_function(std::function<void()> action) { right_click_ = std::move(action); }
  void set_double_click_function(std::function<void()> action) {
    double_click_ = std::move(action);
  }

  bool editing() const { return typed_.editing(); }
  const std::u16string& edit_text() const { return typed_.text(); }
  // What the box shows: while editing the end of the typed text and the cursor "_", else the
  // start of the text (or "---" while disabled) with every line feed shown as a space.
  std::u16string shown_text();
  void show_menu();

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui_focus_handler
  void focus_begin() override;
  void focus_char(char16_t ch) override;
  void focus_commit() override;
  void focus_cancel() override;

  // ui::mouse_handler
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 private:
  math::rect box(ui::point origin) const;
  // The end of the typed text, after "..." when it is longer than the visible length.
  std::u16string typed_tail() const;

  ui::point position_;
  std::function<bool()> enabled_;
  std::function<std::u16string()> getter_;
  std::function<void(std::u16string)> setter_;
  std::function<void()> right_click_;
  std::function<void()> double_click_;
  int width_ = 110;
  int height_ = 17;
  int visible_length_ = 16;
  std::string hint_key_ = "panel.text_field_hint";
  ui::typed_text typed_;
};

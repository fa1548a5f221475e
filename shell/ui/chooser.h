// Choosers: a framed box showing the caption of a setting's current value between a
// "previous" and a "next" arrow. The arrows and the wheel step through the choices with
// wrap-around; a right click lists them all in a menu with the current one marked.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/ui/control_services.h"
#include "shell/ui/image_button.h"

class ui_basic_chooser : public ui_object, public ui::mouse_handler {
 public:
  // (x, y) is the centre of the width x height box. Every function must be set: calling an
  // empty one throws.
  ui_basic_chooser(int x, int y, int width, int height, std::function<bool()> enabled,
                   std::function<int()> getter, std::function<void(int)> setter);
  ui_basic_chooser(const ui_basic_chooser&) = delete;
  ui_basic_chooser& operator=(const ui_basic_chooser&) = delete;

  // Runs on a right click in place of the list of choices.
  void set_menu(std::function<void()> menu) { menu_ = std::move(menu); }
  // Every choice as a radio item, in next_choice order from first_choice; choosing one sets it.
  void append_choices(ui::control_menu& menu);

  // The caption shown: "---" while disabled or without choices, shortened with ".." until it
  // fits the box less its arrows.
  std::u16string shown_caption();

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  virtual int choice_count() = 0;
  virtual int first_choice() = 0;
  virtual int next_choice(int id) = 0;
  virtual int previous_choice(int id) = 0;
  virtual std::u16string choice_caption(int id) = 0;

  // ui::mouse_handler
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 protected:
  ~ui_basic_chooser() = default;

 private:
  bool active();

  int x_, y_;
  int width_, height_;
  std::string hint_key_ = "panel.chooser_hint";
  std::function<bool()> enabled_;
  std::function<int()> getter_;
  std::function<void(int)> setter_;
  std::function<void()> menu_;
  ui_np_button previous_;
  ui_np_button next_;
};

// A chooser over a fixed table of ids and caption keys, in ascending id order.
class ui_chooser final : public ui_basic_chooser {
 public:
  ui_chooser(int x, int y, int width, int height, std::function<bool()> enabled,
             std::function<int()> getter, std::function<void(int)> setter);

  // Inserts the id, or replaces its caption key.
  void add_choice(int id, std::string caption_key);

  int choice_count() override;
  // The smallest id; 0 for an empty table.
  int first_choice() override;
  // The next larger id, the smallest after the largest; the smallest for an unknown id.
  int next_choice(int id) override;
  // The next smaller id, the largest before the smallest; the largest for an unknown id.
  int previous_choice(int id) override;
  // The caption's text; "(id)" for an id not in the table.
  std::u16string choice_caption(int id) override;

 private:
  std::map<int, std::string> choices_;
};

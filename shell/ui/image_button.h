// The ready-made image buttons: a button with a picture per drawing state, the small arrow
// button of the choosers, and a two-state check box with an optional caption to its right.
// Their look comes from the interface image pack by name; a missing picture is not drawn.
#pragma once

#include <functional>
#include <string>

#include "shell/ui/button.h"

// The rectangle of a width x height button around its centre: an odd size has its extra
// pixel on the right and bottom side.
math::rect button_rect(int width, int height);

class ui_button : public button {
 public:
  // (x, y) is the centre. Every function must be set: calling an empty one throws.
  ui_button(int x, int y, int width, int height, std::string texture, std::string tooltip_key,
            std::function<bool()> enabled, std::function<void()> action);

  // The picture of a drawing state: the texture, the state's suffix, ".tga".
  static std::string image_name(const std::string& texture, int state);

  bool is_enabled() override;
  void on_click() override;
  void on_right_click() override {}
  void draw(img::image& canvas, ui::point p, const math::rect& rect, int state) override;
  std::u16string tooltip(ui::point p) override;

 private:
  std::string texture_;
  std::string tooltip_key_;
  std::function<bool()> enabled_;
  std::function<void()> action_;
};

// The 11 x 11 "previous" or "next" arrow of a chooser.
class ui_np_button : public ui_button {
 public:
  ui_np_button(int x, int y, bool is_next, std::function<bool()> enabled,
               std::function<void()> action);
};

class ui_check_box : public button {
 public:
  // The box is width x height around (x, y); texture "checkbox" or "split_color". Every
  // function must be set: calling an empty one throws.
  ui_check_box(int x, int y, int width, int height, std::string texture,
               std::function<bool()> enabled, std::function<bool()> getter,
               std::function<void(bool)> setter);

  // The picture for a drawing state and value; a pressed box shows the value a release sets.
  static std::string image_name(const std::string& texture, int state, bool value);

  void set_hint(std::string key) { hint_key_ = std::move(key); }
  // The caption's key, its gap right of the box and the vertical offset of its middle. The
  // clickable area grows over the caption as it measures now, so a click on it toggles too.
  void set_label(std::string key, int dx, int dy);
  const math::rect& box_rect() const { return box_rect_; }

  bool is_enabled() override;
  void on_click() override;
  void on_right_click() override {}
  void draw(img::image& canvas, ui::point p, const math::rect& rect, int state) override;
  std::u16string tooltip(ui::point p) override;

 private:
  math::rect box_rect_;
  std::string texture_;
  std::string hint_key_ = "panel.checkbox_hint";
  std::string label_key_;
  int label_dx_ = 0;
  int label_dy_ = 0;
  std::function<bool()> enabled_;
  std::function<bool()> getter_;
  std::function<void(bool)> setter_;
};

// Two controls of a colour setting: the colour field shows red, green and blue as numbers
// over a lightness scale, is dragged sideways to lighten or darken, typed into after a double
// click and copied or pasted from its menu; the colour spot shows a swatch and opens the
// colour dialog on a click.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/color.h"
#include "shell/ui/field_kit.h"
#include "shell/ui/toolkit.h"

// The colour made lighter (delta > 0) or darker by delta steps of 0..255 lightness, with
// its hue kept; the alpha stays. A grey moves each component by delta.
lib::color shift_lightness(const lib::color& color, int delta);

class ui_color_field final : public ui_object,
                             public ui_focus_handler,
                             public ui::mouse_handler,
                             public std::enable_shared_from_this<ui_color_field> {
 public:
  static constexpr int width = 94;
  static constexpr int height = 17;
  static constexpr std::size_t max_text = 16;
  // The vertical distance from the press point past which a drag restores the start colour.
  static constexpr int drag_band = 64;

  // Create it under a shared pointer: it hands itself to the focus holder. Every function
  // must be set: calling an empty one throws.
  ui_color_field(ui::point centre, std::function<bool()> enabled,
                 std::function<lib::color()> getter, std::function<void(lib::color)> setter);

  bool editing() const { return typed_.editing(); }
  const std::u16string& text() const { return typed_.text(); }
  // The copy and paste menu of a right click.
  void show_menu();

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui_focus_handler: typing "r g b"
  void focus_begin() override;
  void focus_char(char16_t ch) override;
  void focus_commit() override;
  void focus_cancel() override;

  // ui::mouse_handler
  int press(int which, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int which, ui::point p) override;
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 private:
  ui::point centre_;
  std::function<bool()> enabled_;
  std::function<lib::color()> getter_;
  std::function<void(lib::color)> setter_;
  ui::typed_text typed_;
};

// The lightness drag of a colour field: every move recomputes from the start colour.
class ui_cf_drag_handler final : public ui::drag_handler {
 public:
  ui_cf_drag_handler(lib::color start, std::function<void(lib::color)> setter);

  void begin(ui::point p) override { start_point_ = p; }
  void move(ui::point p) override;
  void end(ui::point p) override { move(p); }
  void cancel() override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}

 private:
  lib::color start_;
  std::function<void(lib::color)> setter_;
  ui::point start_point_;
};

class ui_color_spot final : public ui_object, public ui::mouse_handler {
 public:
  static constexpr int width = 17;
  static constexpr int height = 17;

  // Every function must be set: calling an empty one throws.
  ui_color_spot(ui::point centre, std::function<bool()> enabled, std::function<lib::color()> getter,
                std::function<void(lib::color)> setter);

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui::mouse_handler
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  // A left click opens the colour dialog.
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 private:
  ui::point centre_;
  std::function<bool()> enabled_;
  std::function<lib::color()> getter_;
  std::function<void(lib::color)> setter_;
};

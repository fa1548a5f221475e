// The numeric field: a framed box showing a number through a printf-style format, with a
// caption to its left and, with a range, a marker along its bottom edge. It is dragged
// sideways (finely with Alt), wheeled in steps, typed into after a double click, copied and
// pasted, and reset to its default (Ctrl and a double click, or its menu, which also undoes
// the reset). The value lives outside: a getter reads it and a setter receives every value as
// computed, never clamped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/color.h"
#include "shell/ui/control_services.h"
#include "shell/ui/field_kit.h"
#include "shell/ui/toolkit.h"

class ui_edit_field final : public ui_object,
                            public ui_focus_handler,
                            public ui::mouse_handler,
                            public std::enable_shared_from_this<ui_edit_field> {
 public:
  static constexpr std::size_t max_text = 16;
  // The vertical distance from the press point past which a drag puts the start value back.
  static constexpr int drag_band = 64;
  static constexpr int scale_linear = 0;
  static constexpr int scale_logarithmic = 1;

  // Create it under a shared pointer: it hands itself to the focus holder. The functions must
  // be set: calling an empty one throws.
  ui_edit_field(ui::point position, std::function<bool()> enabled, std::function<double()> getter,
                std::function<void(double)> setter);

  void set_width(int width) { width_ = width; }
  void set_step(double step) { step_ = step; }
  // Also sets the fine step to a fifth of it.
  void set_drag_step(double step);
  void set_fine_step(double step) { fine_step_ = step; }
  // No marker while maximum <= minimum.
  void set_range(double minimum, double maximum);
  void set_indicator_color(const lib::color& color) { indicator_color_ = color; }
  void set_label(std::u16string label) { label_ = std::move(label); }
  // The display format and the copy format.
  void set_format(std::u16string format);
  void set_copy_format(std::u16string format) { copy_format_ = std::move(format); }
  // Logarithmic (1) or linear; the default becomes 1 or 0.
  void set_scale(int mode);
  void set_default_value(double value);
  void set_default_function(std::function<double()> value);
  void set_visible_function(std::function<bool()> visible) { visible_ = std::move(visible); }
  void set_read_only_function(std::function<bool()> read_only) {
    read_only_ = std::move(read_only);
  }
  // Runs on a right click in place of the menu.
  void set_right_click_function(std::function<void()> action) { right_click_ = std::move(action); }

  bool editing() const { return typed_.editing(); }
  const std::u16string& edit_text() const { return typed_.text(); }
  double saved_value() const { return saved_; }
  // The box around the centre at origin + position; right and bottom exclusive.
  math::rect box(ui::point origin) const;
  // The marker's column offset from the box's left edge plus one, for the value.
  int indicator_offset(double value) const;
  // The value shown, as the display format gives it.
  std::u16string shown_value();

  // The menu's actions; Ctrl with a double click also toggles the reset.
  void copy_value();
  void paste_value();
  // Sets the default, or, on the default, the value before the last reset.
  void toggle_reset();
  void context_menu(ui::control_menu& menu);

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  // ui_focus_handler
  void focus_begin() override;
  void focus_char(char16_t ch) override;
  void focus_commit() override;
  void focus_cancel() override;

  // ui::mouse_handler
  int press(int which, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int which, ui::point p) override;
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point p, int amount, int axis) override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override;

 private:
  bool read_only() { return read_only_(); }

  ui::point position_;
  std::function<bool()> visible_ = [] { return true; };
  std::function<bool()> enabled_;
  std::function<double()> getter_;
  std::function<void(double)> setter_;
  std::function<void()> right_click_;
  std::function<bool()> read_only_ = [] { return false; };
  std::function<double()> default_ = [] { return 0.0; };
  int width_ = 110;
  int height_ = 17;
  std::u16string label_;
  std::u16string format_ = u"%.2f";
  std::u16string copy_format_ = u"%.2f";
  double step_ = 0.1;
  double drag_step_ = 0.05;
  double fine_step_ = 0.01;
  double minimum_ = 0;
  double maximum_ = 10;
  int scale_ = scale_linear;
  lib::color indicator_color_{255, 255, 172, 10};
  ui::typed_text typed_;
  double saved_ = 0;
};

// One drag of an edit field: it holds copies of what it needs, not the field.
class ui_ef_drag_handler final : public ui::drag_handler {
 public:
  ui_ef_drag_handler(double step, double start_value, int scale,
                     std::function<void(double)> setter);

  void begin(ui::point p) override { start_point_ = p; }
  // start + dx x step, or start x 10^(dx x step) on the logarithmic scale.
  void move(ui::point p) override;
  void end(ui::point p) override { move(p); }
  void cancel() override;
  ui::cursor_handle cursor(ui::point) override { return {}; }
  void paint(ui::point, img::image&) override {}

 private:
  double step_;
  double start_value_;
  int scale_;
  std::function<void(double)> setter_;
  ui::point start_point_;
};

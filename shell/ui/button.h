// The base of every image button: hit-tested by its rectangle around a reference point, its
// own mouse handler and its own drag handler, so that a left press arms it and the release
// inside it clicks. Subclasses give the look, the enabled state and the actions.
#pragma once

#include "shell/ui/toolkit.h"

class button : public ui_object, public ui::mouse_handler, public ui::drag_handler {
 public:
  // The states handed to draw.
  enum draw_state : int { normal = 0, hover = 1, pressed = 2, disabled = 3 };

  // rect is relative to position, which is relative to the origin of hit tests and paints.
  button(ui::point position, const math::rect& rect);

  const math::rect& rect() const { return rect_; }
  void set_rect(const math::rect& rect) { rect_ = rect; }
  ui::point position() const { return position_; }
  bool is_pressed() const { return pressed_; }
  bool is_hovered() const { return hover_; }
  // Of the last hit test or paint: the origin, and the canvas size.
  ui::point last_origin() const { return last_origin_; }
  ui::point last_size() const { return last_size_; }

  // ui_object
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

  virtual bool is_enabled() = 0;
  virtual void on_click() = 0;
  virtual void on_right_click() = 0;
  // point is origin + position.
  virtual void draw(img::image& canvas, ui::point p, const math::rect& rect, int state) = 0;

  // ui::mouse_handler; tooltip is the subclass's.
  int press(int which, ui::point p, bool double_click) override;
  std::shared_ptr<ui::drag_handler> create_drag_handler(int which, ui::point p) override;
  void click(int which, ui::point p, bool double_click) override;
  void wheel(ui::point, int, int) override {}
  // No cursor of its own, neither hovered nor dragged.
  ui::cursor_handle cursor(ui::point) override { return {}; }

  // ui::drag_handler
  void begin(ui::point p) override;
  void move(ui::point p) override;
  void end(ui::point p) override;
  void cancel() override;
  void paint(ui::point, img::image&) override {}

 protected:
  ~button() = default;

 private:
  bool inside(ui::point p, ui::point origin) const;

  ui::point position_;
  math::rect rect_;
  bool pressed_ = false;
  bool hover_ = false;
  ui::point last_origin_;
  ui::point last_size_;
};

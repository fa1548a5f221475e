// Hover comes only from hit tests, which do not run during a drag: a pressed button whose
// pointer has left it keeps its last hover state until the drag ends.
#include "shell/ui/button.h"

button::button(ui::point position, const math::rect& rect) : position_(position), rect_(rect) {}

// Left and top edges are inside, right and bottom are not, so buttons that share an edge never
// both answer.
bool button::inside(ui::point p, ui::point origin) const {
  const int x = p.x - origin.x - position_.x;
  const int y = p.y - origin.y - position_.y;
  return rect_.x0 <= x && x < rect_.x1 && rect_.y0 <= y && y < rect_.y1;
}

ui::mouse_handler* button::hit_test(ui::point p, ui::point origin, ui::point size) {
  // Kept for move, which gets no origin of its own.
  last_origin_ = origin;
  last_size_ = size;
  hover_ = inside(p, origin);
  return hover_ ? static_cast<ui::mouse_handler*>(this) : nullptr;
}

void button::paint(img::image& canvas, ui::point origin) {
  // Disabled wins over pressed, and pressed over hover.
  const int state = !is_enabled() ? disabled : pressed_ ? pressed : hover_ ? hover : normal;
  last_origin_ = origin;
  last_size_ = {canvas.width, canvas.height};
  draw(canvas, {origin.x + position_.x, origin.y + position_.y}, rect_, state);
}

int button::press(int which, ui::point, bool) {
  // Only an enabled left press becomes a drag; the rest go to click, which ignores all but the
  // right button.
  return which == ui::left_button && is_enabled() ? ui::press_drag : ui::press_click;
}

std::shared_ptr<ui::drag_handler> button::create_drag_handler(int, ui::point) {
  // The pointer does not own the button, which must outlive the drag.
  return std::shared_ptr<ui::drag_handler>(static_cast<ui::drag_handler*>(this),
                                           ui::null_deleter{});
}

void button::click(int which, ui::point, bool) {
  if (which == ui::right_button && is_enabled()) on_right_click();
}

void button::begin(ui::point) { pressed_ = true; }

void button::move(ui::point p) { pressed_ = inside(p, last_origin_); }

void button::end(ui::point) {
  // The release point is not tested: the last begin or move decides. pressed_ is cleared before
  // on_click, so the action sees the button released.
  const bool clicked = pressed_;
  pressed_ = false;
  if (clicked) on_click();
}

void button::cancel() { pressed_ = false; }

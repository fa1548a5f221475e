// The four interfaces between the drawn interface and the pointer and keyboard: objects found
// under the pointer and painted, what they do with presses, the wheel, the cursor and the
// tooltip, the object that lives for one drag, and the edit control that holds the focus.
//
// Nothing is destroyed through these interfaces (their destructors are protected): panels are
// static objects, controls are owned by shared pointers of their concrete types, and a drag
// handler by the shared pointer create_drag_handler returns.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "color/geometry.h"
#include "foundation/image.h"
#include "platform/window.h"

namespace ui {

using point = math::point2<int>;

// A cursor shape, or none for the default arrow.
using cursor_handle = std::optional<vkr::platform::cursor_shape>;

// What a press asks of the core.
enum press_result : int {
  press_click = 0,         // no drag: click at once
  press_drag = 1,          // a drag begins at once
  press_drag_on_move = 2,  // a drag begins past 4 pixels of movement; a release before is a click
};

// Whether the rectangle holds the point (right and bottom edges exclusive).
inline bool contains(const math::rect& r, point p) {
  return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1;
}

// Button numbers of the pointer events.
inline constexpr int left_button = 0;
inline constexpr int right_button = 1;
inline constexpr int middle_button = 2;

class drag_handler;

class mouse_handler {
 public:
  virtual int press(int button, point p, bool double_click) = 0;
  // Empty: no drag.
  virtual std::shared_ptr<drag_handler> create_drag_handler(int button, point p) = 0;
  // A press that starts no drag, or the release of a press_drag_on_move press that never moved.
  virtual void click(int button, point p, bool double_click) = 0;
  // Wheel units one step of this handler takes.
  virtual int wheel_step(int axis);
  // amount: a non-zero multiple of wheel_step, positive away from the user; axis 1 is the wheel.
  virtual void wheel(point p, int amount, int axis) = 0;
  virtual cursor_handle cursor(point p) = 0;
  // Empty: no tooltip.
  virtual std::u16string tooltip(point p) = 0;

 protected:
  ~mouse_handler() = default;
};

class drag_handler {
 public:
  // Once, with the press point, after the core captured the mouse.
  virtual void begin(point p) = 0;
  // Every pointer move, every render while the drag lasts, and at the release point before end.
  virtual void move(point p) = 0;
  // The drag's button went up; the core has already dropped the drag and the capture.
  virtual void end(point p) = 0;
  // Escape or a lost capture; the core drops the drag and the capture afterwards.
  virtual void cancel() = 0;
  virtual cursor_handle cursor(point p) = 0;
  // Feedback drawn over every panel at each render.
  virtual void paint(point p, img::image& canvas) = 0;

 protected:
  ~drag_handler() = default;
};

// A deleter that frees nothing: a control that is its own drag handler hands itself out.
struct null_deleter {
  template <class T>
  void operator()(T*) const noexcept {}
};

}  // namespace ui

class ui_object {
 public:
  // point: the pointer; origin: where the object's coordinates start; size: the canvas size.
  // Null: nothing of the object at that point. May remember layout and hover state.
  virtual ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) = 0;
  // Draws into the canvas, which it may not resize.
  virtual void paint(img::image& canvas, ui::point origin) = 0;

 protected:
  ~ui_object() = default;
};

// An edit control while it holds the keyboard focus.
class ui_focus_handler {
 public:
  virtual void focus_begin() = 0;
  // One typed UTF-16 unit.
  virtual void focus_char(char16_t ch) = 0;
  // Enter; the focus is dropped afterwards.
  virtual void focus_commit() = 0;
  // The focus is taken away without Enter; dropped afterwards.
  virtual void focus_cancel() = 0;

 protected:
  ~ui_focus_handler() = default;
};

// The core's answer where nothing can be hit (a window without area).
class null_mouse_handler final : public ui::mouse_handler {
 public:
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int, ui::point, bool) override {}
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override { return {}; }
};

// The core's answer everywhere while an object holds the focus: any press ends the edit
// without committing it.
class cancel_focus_mouse_handler final : public ui::mouse_handler {
 public:
  int press(int, ui::point, bool) override { return ui::press_click; }
  std::shared_ptr<ui::drag_handler> create_drag_handler(int, ui::point) override { return {}; }
  void click(int, ui::point, bool) override;
  void wheel(ui::point, int, int) override {}
  ui::cursor_handle cursor(ui::point) override { return {}; }
  std::u16string tooltip(ui::point) override { return {}; }
};

// The core's pointer state machine: idle, a press waiting for movement, a drag with the mouse
// captured. Handlers may call back into the core (a click that cancels the drag, an end that
// starts an edit), so every drag call holds its own reference to the drag.
#include "shell/ui/interface_core.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "color/draw.h"
#include "foundation/repaint_requests.h"
#include "foundation/saturate.h"
#include "platform/window_event.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"

namespace ui {

namespace {

// Half-open test: a size of 100 x 80 accepts x from 0 to 99 and y from 0 to 79.
bool inside(point p, point size) { return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y; }

}  // namespace

// The host is kept by reference and the panels as unowned pointers, so they must outlive the core.
// The 8 x 8 canvas is only a start: render_canvas recreates it at the first different size.
interface_core::interface_core(core_host& host, const panel_set& panels)
    : host_(host), panels_(panels), canvas_("BGRAZ", 8, 8, 8), output_("BGRAZ", 8, 8, 8) {}

// Only ever raises the countdown: at start-up the 2400 ms stay although a hover asks for 600,
// while a shown tooltip (negative countdown) is hidden and waits the full time again.
void interface_core::wait_at_least(std::int32_t milliseconds) {
  countdown_ = std::max(countdown_, milliseconds);
}

// The rows are the smallest of the layer count, the stack's rows and what fits. For a height of
// 600, 5 layers and 8 stack rows, 26 would fit, so rows is 5 and the anchor lies at 600 - 100 - 74
// = 426. Below a height of 55 the division gives a negative count, which lays out like a hidden
// timeline.
panel_layout interface_core::layout(point size) {
  if (router_) return router_->layout(size);
  panel_layout l;
  if (host_.timeline_visible())
    l.rows = std::min({host_.layer_count(), host_.layer_stack_rows(),
                       (size.y - panel_header_height) / track_row_height});
  l.anchor.x = size.x / 2;
  if (l.rows >= 0)
    l.anchor.y = size.y - l.rows * track_row_height - panel_header_height;
  else
    l.anchor.y = host_.infobar_visible() ? size.y - infobar_height : size.y;
  return l;
}

mouse_handler* interface_core::dispatch_main_mouse(point p, point size) {
  if (router_) {
    // The router is asked for the handler first, because that call also decides what
    // secondary_bar_live returns.
    mouse_handler* routed = router_->dispatch_main_mouse(p, size);
    anchor_ = router_->layout(size).anchor;
    second_bar_shown_ = router_->secondary_bar_live();
    return routed;
  }
  const panel_layout l = layout(size);
  anchor_ = l.anchor;
  const auto ask = [&](ui_object* object, point origin) -> mouse_handler* {
    return object ? object->hit_test(p, origin, size) : nullptr;
  };
  // The order is the reverse of painting, so the panel seen on top gets the pointer. The property
  // panel is painted last and asked first.
  mouse_handler* hit = ask(panels_.property_panel, {0, 0});
  if (!hit) hit = ask(panels_.metadata_viewer, {0, 0});
  if (!hit && l.rows > 0) hit = ask(panels_.track_area, anchor_);
  second_bar_shown_ = false;
  if (l.rows >= 0) {
    if (!hit) hit = ask(panels_.timeline_area, anchor_);
    if (!hit) hit = ask(panels_.control_area, anchor_);
    if (!hit) hit = ask(panels_.option_area, anchor_);
  } else if (host_.spb_enabled()) {
    // Worked out even when a floating panel was hit, so the bar stays shown beneath it. With the
    // anchor at (400, 600) the zone is x from 161 to 639 and y from 520 down.
    second_bar_shown_ = anchor_.y - p.y <= 80 && std::abs(p.x - anchor_.x) < 240;
    if (!hit && second_bar_shown_) hit = ask(panels_.second_control_area, anchor_);
  }
  if (!hit && panels_.viewer) hit = panels_.viewer->hit_test(p, anchor_, size);
  return hit ? hit : &null_handler_;
}

mouse_handler* interface_core::handler_at(point p) {
  const point size = host_.client_size();
  if (size.x <= 0 || size.y <= 0) return &null_handler_;
  // While something has the focus no panel is hit-tested, and anchor_ and second_bar_shown_ keep
  // their last values.
  if (has_focus()) return &cancel_focus_handler_;
  return dispatch_main_mouse(p, size);
}

// A running drag decides the cursor whatever the handler is; without one, a null handler gives the
// default arrow.
void interface_core::set_cursor_for(mouse_handler* handler, point p) {
  if (auto drag = drag_)
    host_.set_cursor(drag->cursor(p));
  else
    host_.set_cursor(handler ? handler->cursor(p) : cursor_handle{});
}

void interface_core::hover_reset(mouse_handler* handler, point p) {
  hovered_ = handler;
  tooltip_point_ = last_point_ = p;
  wait_at_least(tooltip_delay);
}

// Runs on pointer moves and on each hovering frame, so a resting pointer must leave the countdown
// alone.
void interface_core::track_hover(mouse_handler* handler, point p) {
  if (drag_) {
    hover_reset(nullptr, p);
  } else if (handler == hovered_ && countdown_ < 0) {
    // A shown tooltip stays where it is through small movements.
    if (std::abs(p.x - last_point_.x) < hover_tolerance &&
        std::abs(p.y - last_point_.y) < hover_tolerance) {
      // The reference point follows the pointer, so the tolerance applies to each step and not to
      // the whole way: a slow movement never hides the tooltip.
      last_point_ = p;
    } else {
      tooltip_point_ = last_point_ = p;
      wait_at_least(tooltip_again_delay);
    }
  } else if (handler == hovered_) {
    // Without this return every frame would raise the countdown to 600 again and the tooltip would
    // never come due.
    if (p == tooltip_point_) return;
    tooltip_point_ = last_point_ = p;
    wait_at_least(tooltip_delay);
  } else {
    hover_reset(handler, p);
  }
}

void interface_core::start_drag(mouse_handler* handler, int button, point p) {
  if (auto drag = handler->create_drag_handler(button, p)) {
    // Stored before begin, so a begin that calls cancel_drag finds the drag; the local reference
    // keeps it alive through the call.
    drag_ = drag;
    drag_button_ = button;
    host_.capture_mouse();
    drag->begin(p);
  }
  set_cursor_for(handler, p);
  hover_reset(handler, p);
}

void interface_core::button_pressed(int button, point p, bool double_click) {
  // A second button pressed during a drag is ignored.
  if (drag_) return;
  mouse_handler* handler = handler_at(p);
  set_cursor_for(handler, p);
  hover_reset(handler, p);
  switch (handler->press(button, p, double_click)) {
    case press_click:
      handler->click(button, p, double_click);
      break;
    case press_drag:
      start_drag(handler, button, p);
      break;
    case press_drag_on_move:
      if (double_click) {
        handler->click(button, p, true);
        press_pending_ = false;
      } else {
        // Nothing is run yet: pointer_moved turns the press into a drag, or button_released turns
        // it into a click.
        press_pending_ = true;
        pending_button_ = button;
        pending_point_ = p;
      }
      break;
    default:
      break;
  }
}

void interface_core::pointer_moved(point p) {
  if (auto drag = drag_) {
    drag->move(p);
    set_cursor_for(nullptr, p);
    hover_reset(nullptr, p);
    return;
  }
  mouse_handler* handler = handler_at(p);
  // Strictly more than the threshold: pressed at x = 100, the pointer may reach 104, and 105
  // starts the drag.
  if (press_pending_ && (std::abs(p.x - pending_point_.x) > drag_threshold ||
                         std::abs(p.y - pending_point_.y) > drag_threshold)) {
    press_pending_ = false;
    // The drag begins at the press point and is then moved to the current one, so the pixels spent
    // on the threshold are not lost. drag_ is read again because the handler may have created no
    // drag.
    start_drag(handler, pending_button_, pending_point_);
    if (auto drag = drag_) drag->move(p);
  }
  set_cursor_for(handler, p);
  track_hover(handler, p);
}

void interface_core::button_released(int button, point p) {
  if (!drag_) {
    mouse_handler* handler = handler_at(p);
    if (press_pending_) {
      // Cleared before the click, so a handler that calls back into the core finds no press
      // waiting.
      press_pending_ = false;
      handler->click(button, pending_point_, false);
    }
    set_cursor_for(handler, p);
    hover_reset(handler, p);
    return;
  }
  // Only the button that started the drag ends it.
  if (button != drag_button_) return;
  const auto drag = drag_;
  drag->move(p);
  // The drag is forgotten and the mouse released before end runs, so whatever end starts sees an
  // idle core. The local reference keeps the object alive until then.
  drag_.reset();
  host_.release_mouse();
  drag->end(p);
  mouse_handler* handler = handler_at(p);
  set_cursor_for(handler, p);
  hover_reset(handler, p);
}

void interface_core::wheel_turned(point p, std::int32_t delta, int axis) {
  if (drag_) return;
  mouse_handler* handler = handler_at(p);
  if (handler != wheel_target_) {
    wheel_target_ = handler;
    // Part turns gathered over one handler must not count for the next.
    wheel_remainder_[0] = wheel_remainder_[1] = 0;
  }
  const int step = handler->wheel_step(axis);
  // A step of 0 or below could never be passed on; such a handler takes no wheel.
  if ((axis == 0 || axis == 1) && step > 0) {
    std::int64_t start = wheel_remainder_[axis];
    if (step != wheel_step_seen_[axis]) {
      wheel_step_seen_[axis] = step;
      start = 0;
    }
    // Turns add up until a whole step is reached: with a step of 120, three deltas of 50 make 150,
    // of which 120 is passed on and 30 kept. Division truncates towards zero, so -150 likewise
    // gives -120 and leaves -30.
    const std::int64_t sum = start + delta;
    // The largest multiple of the step that fits 32 bits, so the cast below cannot overflow and
    // the handler still gets whole steps.
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max() / step * step;
    const std::int64_t amount = std::clamp(sum / step * step, -limit, limit);
    wheel_remainder_[axis] = lib::saturate_int32(sum - amount);
    if (amount != 0) handler->wheel(p, static_cast<int>(amount), axis);
  }
  set_cursor_for(handler, p);
  hover_reset(handler, p);
}

void interface_core::cancel_drag() {
  if (const auto drag = drag_) {
    drag->cancel();
    drag_.reset();
    host_.release_mouse();
  }
  // Must come before the hit test, which would otherwise answer with the cancel-focus handler. It
  // runs without a drag too.
  cancel_focus();
  const point p = host_.cursor_client_point();
  mouse_handler* handler = handler_at(p);
  set_cursor_for(handler, p);
  hover_reset(handler, p);
}

// Subtracted in 64 bits and saturated, so a long idle time cannot wrap. A countdown of 600 reaches
// 0 after 600 ms, and the tooltip shows at -1.
void interface_core::count_down_tooltip(std::uint32_t milliseconds) {
  const std::int64_t left = std::int64_t{countdown_} - milliseconds;
  countdown_ = lib::saturate_int32(left);
}

std::uint32_t interface_core::next_hover_step_ms() const {
  // The tooltip shows once the countdown is below zero: one millisecond past its value.
  if (drag_ || !hovered_ || countdown_ < 0) return no_hover_step;
  return static_cast<std::uint32_t>(countdown_) + 1;
}

void interface_core::apply_repaint_requests() {
  const repaint_requests taken = take_repaint_requests();
  if (taken.repaint) {
    // Resetting every layer covers the single paths too, so they are dropped.
    host_.reset_frame_states();
    return;
  }
  for (const auto& path : taken.paths) host_.mark_changed_frames(path);
}

void interface_core::paint_panels(img::image& canvas, img::image& output, int px, int py) {
  // Comes first so that the viewer already draws with the states reset.
  apply_repaint_requests();
  const int w = canvas.width, h = canvas.height;
  const panel_layout l = layout({w, h});
  anchor_ = l.anchor;
  const int y = l.anchor.y;

  if (panels_.viewer) {
    // The viewer sees a canvas that ends at the anchor, so it draws nothing below it.
    struct height_restore {
      // The destructor puts the height back even when draw_view throws; the panels below need the
      // full canvas.
      img::image& canvas;
      int height;
      ~height_restore() { canvas.height = height; }
    } restore{canvas, h};
    // In a low window the anchor can lie above the canvas, which would make the height negative.
    canvas.height = std::clamp(y, 0, h);
    panels_.viewer->draw_view(canvas, output, px, py);
  }

  fill_rect(canvas, {0, y, w, y + 1}, separator_color);
  fill_rect(canvas, {0, y + 1, w, h}, panel_color);

  const auto paint = [&](ui_object* object, point origin) {
    if (object) object->paint(canvas, origin);
  };
  if (l.rows >= 0) {
    paint(panels_.option_area, anchor_);
    paint(panels_.control_area, anchor_);
    paint(panels_.timeline_area, anchor_);
  } else {
    // The flag comes from the last dispatch, and render_canvas hit-tests after painting, so the
    // bar follows the pointer one frame later.
    if (second_bar_shown_) paint(panels_.second_control_area, anchor_);
    if (host_.infobar_visible()) host_.draw_timeline_markers(canvas);
  }
  if (l.rows > 0) paint(panels_.track_area, anchor_);
  paint(panels_.metadata_viewer, anchor_);
  paint(panels_.property_panel, anchor_);
}

void interface_core::render_canvas(int width, int height, point origin, point pointer, bool hover) {
  if (width <= 0 || height <= 0) return;  // minimised: nothing to render
  if (canvas_.width != width || canvas_.height != height) canvas_.create("BGRAZ", 8, width, height);
  // The lowest bit is the parity for negative screen coordinates too: -3 & 1 is 1.
  paint_panels(canvas_, output_, origin.x & 1, origin.y & 1);

  if (const auto drag = drag_) {
    // Moved on each frame as well, so the feedback fits the current pointer. Hover and tooltip are
    // skipped during a drag.
    drag->move(pointer);
    drag->paint(pointer, canvas_);
    return;
  }
  if (!hover) return;
  mouse_handler* handler = handler_at(pointer);
  set_cursor_for(handler, pointer);
  track_hover(handler, pointer);
  if (inside(pointer, {canvas_.width, canvas_.height})) {
    // The text is asked for at the current pointer but drawn where the tooltip first came up, so
    // it doesn't trail small movements.
    if (hovered_ && countdown_ < 0)
      draw_tooltip(hovered_->tooltip(pointer), canvas_, tooltip_point_);
  } else {
    hover_reset(nullptr, {0, 0});
  }
}

lib::color interface_core::read_canvas_pixel(point p) const {
  // Must precede the index, where a negative coordinate would turn into a huge unsigned number.
  if (!inside(p, {canvas_.width, canvas_.height})) return {255, 0, 0, 0};
  const std::size_t i =
      static_cast<std::size_t>(p.x) + static_cast<std::size_t>(p.y) * canvas_.width;
  // The planes lie in the order blue, green, red, alpha, so they are read backwards.
  return {canvas_.planes[3][i], canvas_.planes[2][i], canvas_.planes[1][i], canvas_.planes[0][i]};
}

bool interface_core::on_key_down(std::int32_t virtual_key, unsigned modifiers) {
  // A drag or a focus swallows every key, so no binding runs underneath; false tells the caller
  // so.
  if (drag_) {
    if (virtual_key == key_escape) cancel_drag();
    return false;
  }
  if (has_focus()) {
    if (virtual_key == key_escape)
      cancel_focus();
    else if (virtual_key == key_enter)
      commit_focus();
    return false;
  }
  vkr::key_code code = virtual_key;
  if (modifiers & vkr::platform::mod_shift) code += vkr::key_shift;
  if (modifiers & vkr::platform::mod_ctrl) code += vkr::key_ctrl;
  if (modifiers & vkr::platform::mod_alt) code += vkr::key_alt;
  return run_key_binding(code);
}

// The commands are a local copy, so one that changes the bindings doesn't disturb the loop.
bool interface_core::run_key_binding(vkr::key_code code) {
  std::vector<std::string> commands;
  if (!host_.commands_for_key(code, commands)) return false;
  for (const auto& text : commands) host_.run_command_text(text);
  return true;
}

int track_column_offset(int width) { return width - 150; }

}  // namespace ui

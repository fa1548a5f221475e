// The transport bars' buttons: their places, the commands they run and their looks read from
// the player state on every paint.
#include "timeline/transport_bar.h"

#include <cstdlib>
#include <stdexcept>

#include "color/composite.h"
#include "foundation/image_pack.h"
#include "foundation/string_table.h"
#include "shell/ui/drawing.h"
#include "state/state.h"
#include "timeline/button_row.h"

namespace vkr::timeline {

namespace {

// Lays out the seven transport buttons, picks their pictures by names built from the player state,
// and decides where the bar stands and when the full-screen bar shows. A button's action passes a
// command name to the runner, and its look is queried from the state at each paint, so the state
// must outlive the bar. A background is drawn first and the face over it; a name without a picture
// draws nothing. The full-screen gate paints by what its last hit test stored, so the hit test
// must come first.
void draw_named(img::image& canvas, const std::string& name, ui::point p) {
  if (const img::image* picture = named_image(name)) ui::draw_image(canvas, *picture, p);
}

}  // namespace

control_button::control_button(int x, int y, int width, int height, std::string prefix,
                               std::string tooltip_key, std::function<std::string()> texture,
                               std::function<void()> action, std::function<bool()> active)
    : button({x, y}, rect_from_center({0, 0}, width, height)),
      prefix_(std::move(prefix)),
      tooltip_key_(std::move(tooltip_key)),
      texture_(std::move(texture)),
      action_(std::move(action)),
      active_(std::move(active)) {
  // Tests the members, since the parameters have been moved from. Without this, an empty function
  // would throw later, at the first paint or press.
  if (!texture_ || !action_ || !active_)
    throw std::invalid_argument("control_button: every function must be set");
}

// An active button looks released while the mouse holds it down, so the press shows what the
// release will do.
static bool pressed_look(int look, bool active) {
  return look == button::pressed ? !active : active;
}

// With an empty prefix, an inactive button gives button_over.tga under the pointer and
// button_pressed_over.tga while held; an active one gives button_over.tga while held.
std::string control_button::background_name(int look, bool active) const {
  const bool over = look == hover || look == pressed;
  return prefix_ + "button" + (pressed_look(look, active) ? "_pressed" : "") +
         (over ? "_over" : "") + ".tga";
}

// The face has no over variant, so hovering alone changes just the background.
std::string control_button::face_name(int look, bool active) const {
  return prefix_ + texture_() + (pressed_look(look, active) ? "_pressed.tga" : ".tga");
}

void control_button::draw(img::image& canvas, ui::point p, const math::rect&, int look) {
  const bool active = active_();
  draw_named(canvas, background_name(look, active), p);
  draw_named(canvas, face_name(look, active), p);
}

std::u16string control_button::tooltip(ui::point) { return translate(tooltip_key_); }

// Mode 0 and unknown values both fall to play_once.
const char* repeat_face(std::int32_t loop_mode) {
  switch (loop_mode) {
    case 1:
      return "ping-pong";
    case 2:
      return "loop";
    default:
      return "play_once";
  }
}

control_area::control_area(const vkr::state& state, command_runner run, int y, int spacing,
                           int width, int height, std::string prefix) {
  if (!run) throw std::invalid_argument("control_area: no command runner");
  const vkr::state* s = &state;
  const auto never = [] { return false; };
  struct row {
    const char* face;
    const char* tooltip;
    const char* command;
    std::function<bool()> active;
  };
  // A null face marks the button whose picture follows the loop mode. The order here is the order
  // from left to right.
  const row rows[] = {
      {"first_frame", "ctrl_first_frame", "first_frame", never},
      {"prev_frame", "ctrl_prev_frame", "prev_frame", never},
      {"play_back", "ctrl_play_backward", "play_backward",
       [s] { return s->is_playing_backward(); }},
      {"play_forward", "ctrl_play_forward", "play_forward",
       [s] { return s->is_playing_forward(); }},
      {"next_frame", "ctrl_next_frame", "next_frame", never},
      {"last_frame", "ctrl_last_frame", "last_frame", never},
      {nullptr, "ctrl_repeat_mode", "toggle_repeat", never},
  };
  buttons_.reserve(std::size(rows));
  int k = 0;
  for (const row& r : rows) {
    std::function<std::string()> texture;
    if (r.face)
      texture = [face = std::string(r.face)] { return face; };
    else
      texture = [s] { return std::string(repeat_face(s->loop_mode())); };
    // Entry 3, play_forward, sits at the center: a spacing of 81 gives offsets from -243 to 243.
    // The runner is copied into each action, as later buttons need it too.
    buttons_.emplace_back((k - 3) * spacing, y, width, height, prefix, r.tooltip,
                          std::move(texture), [run, name = std::string(r.command)] { run(name); },
                          r.active);
    ++k;
  }
}

ui::mouse_handler* control_area::hit_test(ui::point p, ui::point origin, ui::point size) {
  return hit_test_buttons(buttons_, p, origin, size);
}

void control_area::paint(img::image& canvas, ui::point origin) {
  paint_buttons(buttons_, canvas, origin);
}

control_area make_main_transport_bar(const vkr::state& state, command_runner run) {
  return control_area(state, std::move(run), 19, 81, 80, 25, "");
}

control_area make_full_screen_transport_bar(const vkr::state& state, command_runner run) {
  return control_area(state, std::move(run), -43, 55, 54, 22, "fs_");
}

ui::point transport_origin(ui::point client_size, bool strip_shown, int track_rows,
                           bool info_bar_shown) {
  const int x = client_size.x / 2;
  // Each track row lifts the origin by 20 pixels: a client height of 600 with 3 rows gives 600 -
  // 134 = 466.
  if (strip_shown) return {x, client_size.y - (74 + 20 * track_rows)};
  return {x, client_size.y - (info_bar_shown ? 3 : 0)};
}

bool in_full_screen_bar_zone(ui::point pointer, ui::point origin) {
  // A pointer below the origin passes the height test at any distance. With the origin at y 600,
  // 520 is inside and 519 is not; sideways, 239 is inside and 240 is not.
  return origin.y - pointer.y <= 80 && std::abs(pointer.x - origin.x) < 240;
}

ui::mouse_handler* full_screen_bar_gate::hit_test(ui::point p, ui::point origin, ui::point size) {
  // Kept for paint, so the bar is drawn just when it can also take the mouse. While hidden it
  // returns no handler.
  shown_ = state_->spb_enabled() && in_full_screen_bar_zone(p, origin);
  return shown_ ? bar_->hit_test(p, origin, size) : nullptr;
}

void full_screen_bar_gate::paint(img::image& canvas, ui::point origin) {
  if (shown_) bar_->paint(canvas, origin);
}

}  // namespace vkr::timeline

// The transport bars: seven image buttons that step and play the composition, placed at fixed
// offsets from an origin the main window hands over each frame. The main bar sits in the
// control strip; the full-screen bar floats over the picture's bottom edge.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/ui/button.h"
#include "timeline/edits.h"

namespace vkr {
class state;
}

namespace vkr::timeline {

class control_button final : public button {
 public:
  // (x, y) is the centre; every function must be set.
  control_button(int x, int y, int width, int height, std::string prefix, std::string tooltip_key,
                 std::function<std::string()> texture, std::function<void()> action,
                 std::function<bool()> active);

  // The background and face pictures for a drawing state and whether the button is active.
  std::string background_name(int look, bool active) const;
  std::string face_name(int look, bool active) const;

  bool is_enabled() override { return true; }
  void on_click() override { action_(); }
  void on_right_click() override {}
  void draw(img::image& canvas, ui::point p, const math::rect& rect, int look) override;
  std::u16string tooltip(ui::point p) override;

 private:
  std::string prefix_;
  std::string tooltip_key_;
  std::function<std::string()> texture_;
  std::function<void()> action_;
  std::function<bool()> active_;
};

class control_area final : public ui_object {
 public:
  // y: the buttons' centre offset below the origin; spacing: between neighbouring centres;
  // prefix: of every picture name. The buttons run their commands through run by name.
  control_area(const vkr::state& state, command_runner run, int y, int spacing, int width,
               int height, std::string prefix);

  const std::vector<control_button>& buttons() const { return buttons_; }
  std::vector<control_button>& buttons() { return buttons_; }

  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

 private:
  std::vector<control_button> buttons_;
};

// The face of the repeat button for a loop mode.
const char* repeat_face(std::int32_t loop_mode);

// The two bars of the window, with their sizes and picture prefixes.
control_area make_main_transport_bar(const vkr::state& state, command_runner run);
control_area make_full_screen_transport_bar(const vkr::state& state, command_runner run);

// Where the window puts the bars: the origin is at the middle of the client width, at the top
// of the control strip while it shows, else at the bottom (3 pixels up over the info bar).
ui::point transport_origin(ui::point client_size, bool strip_shown, int track_rows,
                           bool info_bar_shown);
// Whether the pointer is in the zone where the full-screen bar comes up.
bool in_full_screen_bar_zone(ui::point pointer, ui::point origin);

// The full-screen bar as the window uses it while the strip is hidden: hit-tested only while
// the secondary playback buttons are on and the pointer is in its zone, and painted only
// while the last hit test found the pointer there.
class full_screen_bar_gate final : public ui_object {
 public:
  full_screen_bar_gate(const vkr::state& state, control_area& bar) : state_(&state), bar_(&bar) {}
  bool shown() const { return shown_; }

  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override;
  void paint(img::image& canvas, ui::point origin) override;

 private:
  const vkr::state* state_;
  control_area* bar_;
  bool shown_ = false;
};

}  // namespace vkr::timeline

// Fixtures of the viewer's input tests: the modifier keys held, services that record what the
// viewer asks, and a player state with a 200 x 100 viewer whose centre is (100, 50).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window_event.h"
#include "shell/ui/ui_test_kit.h"
#include "state/state.h"
#include "state/state_test_support.h"
#include "viewer/viewer_input.h"

namespace input_testing {

// Shift, Ctrl, Alt and Caps Lock as the viewer reads them while the object lives.
struct held_keys : test::held_modifiers {
  // "s", "c", "a", "C" (Caps Lock) in any order.
  void set(const std::string& keys) {
    bits = 0;
    for (char k : keys) {
      if (k == 's') bits |= vkr::platform::mod_shift;
      if (k == 'c') bits |= vkr::platform::mod_ctrl;
      if (k == 'a') bits |= vkr::platform::mod_alt;
      if (k == 'C') bits |= vkr::platform::mod_caps;
    }
  }
};

struct recording_services final : vkr::viewer_services {
  std::vector<std::string> calls;
  null_mouse_handler spot, news;
  std::u16string news_line;
  lib::color pixel{255, 0, 0, 0};

  // The spot answers on the left half of the strip only.
  ui::mouse_handler* info_spot_at(ui::point p, ui::point extent) override {
    return p.x < extent.x ? &spot : nullptr;
  }
  std::u16string news_text() override { return news_line; }
  ui::mouse_handler* news_item() override { return &news; }
  void show_viewer_menu(ui::point p) override {
    calls.push_back("menu " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void edit_text_layer(std::size_t i) override { calls.push_back("edit " + std::to_string(i)); }
  std::u16string format_pixel_info(ui::point) override { return u"pixel"; }
  lib::color read_canvas_pixel(ui::point) override { return pixel; }
  void execute_command(const std::string& name) override { calls.push_back(name); }
};

// A layer of w x h pixels shown at its size; kind image unless given.
inline track_info sized_layer(std::int32_t w, std::int32_t h,
                              std::int32_t kind = track_info::st_image) {
  track_info l = state_testing::timed_layer(0, 100);
  l.kind = kind;
  l.width = w;
  l.height = h;
  return l;
}

// A brush layer with an 8 x 6 canvas: paintable while selected alone.
inline track_info brush_layer() {
  track_info l = state_testing::timed_layer(0, 100);
  l.kind = track_info::st_brush;
  l.width = 8;
  l.height = 6;
  l.canvas.create("BGRA", 8, 8, 6);
  l.canvas.center[0] = 4;
  l.canvas.center[1] = 3;
  return l;
}

struct viewer_fixture {
  held_keys keys;
  vkr::state s;
  recording_services services;
  vkr::viewer_input input{s, services};

  viewer_fixture() { input.set_extent({100, 100}, {200, 160}); }
  // Puts the layer on top of the stack (index 0), which fits the length to it.
  track_info& add(const track_info& l) {
    s.add_layer(l, false);
    return s.layer_at(0);
  }
  void select(std::initializer_list<std::int32_t> indices) {
    s.layer_select_none();
    for (std::int32_t i : indices) s.toggle_layer_selected(i);
  }
};

}  // namespace input_testing

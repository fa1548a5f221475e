// Test helpers of the tabs: a tab placed as the property panel places it (its origin the
// panel centre, here (200, 200) of a 400 x 400 client area) inside an interface core, with
// typing into the field at a row's place and layer stacks of a chosen kind.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "color/fake_font.h"
#include "shell/ui/color_field.h"
#include "shell/ui/edit_field.h"
#include "shell/ui/focus.h"
#include "shell/ui/group.h"
#include "shell/ui/ui_test_kit.h"
#include "state/stack_test_support.h"

namespace tab_testing {

inline constexpr ui::point centre{200, 200};

// Tab coordinates to client coordinates.
inline ui::point at(int x, int y) { return {centre.x + x, centre.y + y}; }

struct centred_panel final : ui_object {
  ui_group* tab;
  explicit centred_panel(ui_group* t) : tab(t) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point, ui::point size) override {
    return tab->hit_test(p, centre, size);
  }
  void paint(img::image& canvas, ui::point) override { tab->paint(canvas, centre); }
};

// Build the tab while a test::fixed_fonts lives: check boxes measure their labels then.
struct tab_harness {
  test::fake_host host;
  centred_panel panel;
  std::unique_ptr<ui::interface_core> core;

  explicit tab_harness(ui_group& tab) : panel(&tab) {
    set_focus(nullptr);
    host.size = {400, 400};
    ui::panel_set panels;
    panels.property_panel = &panel;
    core = std::make_unique<ui::interface_core>(host, panels);
  }
  ~tab_harness() { set_focus(nullptr); }
  tab_harness(const tab_harness&) = delete;
  tab_harness& operator=(const tab_harness&) = delete;

  // What answers at the tab point (x, y); null for nothing.
  ui::mouse_handler* handler(int x, int y) { return panel.hit_test(at(x, y), {}, host.size); }
  template <class control>
  control* control_at(int x, int y) {
    return dynamic_cast<control*>(handler(x, y));
  }
  void click(int button, int x, int y) {
    core->button_pressed(button, at(x, y), false);
    core->button_released(button, at(x, y));
  }
  void wheel(int x, int y, int delta) {
    core->pointer_moved(at(x, y));
    core->wheel_turned(at(x, y), delta, 1);
  }
  // Types the text into the edit or colour field at (x, y) and commits it; false when no active
  // field answers there.
  bool type(int x, int y, std::u16string_view text) {
    std::shared_ptr<ui_focus_handler> field;
    if (auto* number = control_at<ui_edit_field>(x, y)) field = number->shared_from_this();
    if (auto* colour = control_at<ui_color_field>(x, y)) field = colour->shared_from_this();
    if (!field) return false;
    set_focus(field);
    for (const char16_t ch : text) send_focus_char(ch);
    commit_focus();
    return true;
  }
  // The value text of the edit field at (x, y), or "(none)".
  std::u16string shown(int x, int y) {
    auto* field = control_at<ui_edit_field>(x, y);
    return field ? field->shown_value() : u"(none)";
  }
};

// n layers of the kind, named "0" (top) .. "n-1", each 100 frames; the first selected alone.
inline void fill_kind(vkr::state& s, int n, std::int32_t kind) {
  state_testing::fill(s, n);
  for (std::size_t i = 0; i < s.layer_count(); ++i) s.layer_at(i).kind = kind;
  s.select_layer(0);
}

}  // namespace tab_testing

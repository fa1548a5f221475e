// The image button base through the interface core: a left press arms it, the release inside
// clicks, the right button clicks only when enabled, and its drawn state follows.
#include "shell/ui/button.h"

#include <gtest/gtest.h>

#include "shell/ui/focus.h"
#include "shell/ui/ui_test_kit.h"

namespace {

// Counts the actions and records each drawn state. draw also checks its point, which is (50, 50)
// because the tests paint at the origin (0, 0).
struct test_button final : button {
  bool enabled = true;
  int clicks = 0, right_clicks = 0;
  std::vector<int> states;
  test_button() : button({50, 50}, {-10, -5, 10, 5}) {}
  bool is_enabled() override { return enabled; }
  void on_click() override { ++clicks; }
  void on_right_click() override { ++right_clicks; }
  void draw(img::image&, ui::point p, const math::rect&, int state) override {
    EXPECT_EQ(p, (ui::point{50, 50}));
    states.push_back(state);
  }
  std::u16string tooltip(ui::point) override { return u"button"; }
};

// The button sits in a floating panel asked at the origin (0, 0).
struct holder final : ui_object {
  test_button* b;
  explicit holder(test_button* x) : b(x) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override {
    return b->hit_test(p, origin, size);
  }
  // Painted where it is hit-tested: a floating panel places itself.
  void paint(img::image& canvas, ui::point) override { b->paint(canvas, {0, 0}); }
};

struct button_fixture : ::testing::Test {
  test::fake_host host;
  test_button b;
  holder h{&b};
  std::unique_ptr<ui::interface_core> core;
  void SetUp() override {
    // The focus is set outside this fixture, so it is cleared in case an earlier test left one.
    set_focus(nullptr);
    ui::panel_set panels;
    panels.property_panel = &h;
    core = std::make_unique<ui::interface_core>(host, panels);
  }
  // Old states are dropped before painting, so the result is from this pass; -1 means the button
  // was not painted.
  int drawn_state() {
    b.states.clear();
    core->paint_panels(core->canvas(), core->output_image(), 0, 0);
    return b.states.empty() ? -1 : b.states.back();
  }
};

TEST_F(button_fixture, the_rectangle_is_hit_with_exclusive_right_and_bottom_edges) {
  // Around (50, 50) the rectangle spans x from 40 to 59 and y from 45 to 54.
  const struct {
    ui::point p;
    bool hit;
  } rows[] = {
      {{40, 45}, true}, {{59, 54}, true}, {{60, 50}, false}, {{50, 55}, false}, {{39, 50}, false}};
  for (const auto& r : rows)
    EXPECT_EQ(b.hit_test(r.p, {0, 0}, {200, 100}) != nullptr, r.hit) << r.p.x << "," << r.p.y;
  // Another origin moves the button: (45, 145) less (-5, 95) less (50, 50) is (0, 0), its
  // reference point.
  EXPECT_EQ(b.hit_test({45, 145}, {-5, 95}, {200, 100}), &b);
}

TEST_F(button_fixture, a_click_needs_the_release_inside) {
  struct row {
    const char* what;
    std::vector<ui::point> moves;
    ui::point release;
    int clicks;
  };
  // Leaving disarms the button and coming back arms it again, so only the place where the pointer
  // ends counts.
  const row rows[] = {
      {"in place", {}, {50, 50}, 1},
      {"out and back", {{90, 50}, {52, 51}}, {52, 51}, 1},
      {"released outside", {{90, 50}}, {90, 50}, 0},
  };
  for (const auto& r : rows) {
    b.clicks = 0;
    // Hover is set by a hit test, so the pointer has to move over the button before the press.
    core->pointer_moved({50, 50});
    EXPECT_EQ(drawn_state(), button::hover);
    core->button_pressed(0, {50, 50}, false);
    EXPECT_EQ(drawn_state(), button::pressed) << r.what;
    for (const auto p : r.moves) core->pointer_moved(p);
    core->button_released(0, r.release);
    EXPECT_EQ(b.clicks, r.clicks) << r.what;
    EXPECT_FALSE(b.is_pressed());
  }
}

TEST_F(button_fixture, a_pressed_button_left_by_the_pointer_shows_hover_until_the_drag_ends) {
  core->button_pressed(0, {50, 50}, false);
  core->pointer_moved({90, 50});
  // The move cleared the pressed flag, but the hover flag still holds the press's hit test.
  EXPECT_EQ(drawn_state(), button::hover);
}

TEST_F(button_fixture, escape_disarms_it) {
  core->button_pressed(0, {50, 50}, false);
  host.pointer = {50, 50};
  core->on_key_down(ui::key_escape, 0);
  EXPECT_EQ(drawn_state(), button::hover);
  core->button_released(0, {50, 50});
  // The cancel disarmed the button, so the release that follows must not click.
  EXPECT_EQ(b.clicks, 0);
  // Escape and the later release together give up the mouse capture only once.
  EXPECT_EQ(host.releases, 1);
}

TEST_F(button_fixture, disabled_and_other_buttons_do_nothing) {
  // The numbers are 0 for left, 1 for right and 2 for middle.
  core->button_pressed(2, {50, 50}, false);  // middle
  core->button_released(2, {50, 50});
  b.enabled = false;
  core->button_pressed(0, {50, 50}, false);
  EXPECT_EQ(drawn_state(), button::disabled);
  core->button_released(0, {50, 50});
  core->button_pressed(1, {50, 50}, false);
  core->button_released(1, {50, 50});
  EXPECT_EQ(b.clicks, 0);
  EXPECT_EQ(b.right_clicks, 0);
  // None of these presses started a drag, so the mouse was never captured.
  EXPECT_EQ(host.captures, 0);
  b.enabled = true;
  core->button_pressed(1, {50, 50}, false);
  // The right click acts on the press, without waiting for a release.
  EXPECT_EQ(b.right_clicks, 1);
  EXPECT_EQ(b.clicks, 0);
}

}  // namespace

// Image buttons and the check box: the pictures of each state, clicks through the interface
// core, and the check box's caption widening what a click toggles.
#include "shell/ui/image_button.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "shell/ui/drawing.h"
#include "shell/ui/ui_test_kit.h"

namespace {

using test::load_dots;

TEST(ui_button, picture_names_by_state) {
  const char* expected[] = {"button_panel_next.tga", "button_panel_next_over.tga",
                            "button_panel_next_pressed.tga", "button_panel_next_disabled.tga"};
  for (int state = 0; state < 4; ++state)
    EXPECT_EQ(ui_button::image_name("button_panel_next", state), expected[state]);
}

TEST(ui_check_box, picture_names_by_state_and_value) {
  const struct {
    int state;
    bool value;
    const char* name;
  } rows[] = {
      {button::normal, true, "checkbox_on.tga"},
      {button::normal, false, "checkbox_off.tga"},
      {button::hover, true, "checkbox_on_over.tga"},
      {button::hover, false, "checkbox_off_over.tga"},
      // Pressed shows the value a release would set.
      {button::pressed, true, "checkbox_off_over.tga"},
      {button::pressed, false, "checkbox_on_over.tga"},
      {button::disabled, true, "checkbox_disabled.tga"},
      {button::disabled, false, "checkbox_disabled.tga"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ui_check_box::image_name("checkbox", r.state, r.value), r.name)
        << r.state << " " << r.value;
}

TEST(ui_button, rectangles_put_the_odd_pixel_right_and_below) {
  EXPECT_EQ(button_rect(13, 13), (math::rect{-6, -6, 7, 7}));
  EXPECT_EQ(button_rect(12, 11), (math::rect{-6, -5, 6, 6}));
  ui_np_button next(
      0, 0, true, [] { return true; }, [] {});
  EXPECT_EQ(next.rect(), (math::rect{-5, -5, 6, 6}));
  EXPECT_EQ(next.tooltip({0, 0}), u"panel.next");
  ui_np_button previous(
      0, 0, false, [] { return true; }, [] {});
  EXPECT_EQ(previous.tooltip({0, 0}), u"panel.previous");
}

struct button_events : ::testing::Test {
  bool enabled = true;
  int actions = 0;
  ui_button b{50, 40, 13, 9, "t", "hint.key", [this] { return enabled; }, [this] { ++actions; }};
  test::control_harness h{&b};
  img::image canvas = test::blank_canvas(100, 80);

  void SetUp() override { load_dots({"t.tga", "t_over.tga", "t_pressed.tga", "t_disabled.tga"}); }
  // The dot the button draws now: 10 + its state, 0 for none.
  int drawn() {
    canvas = test::blank_canvas(100, 80);
    b.paint(canvas, {0, 0});
    return test::pixel(canvas, 50, 40).b;
  }
};

TEST_F(button_events, state_machine) {
  // Each row: an event, then the picture shown and the actions run so far.
  EXPECT_EQ(drawn(), 10);
  h.core->pointer_moved({56, 44});  // the last pixel of a 13 x 9 button
  EXPECT_EQ(drawn(), 11);
  h.core->button_pressed(0, {56, 44}, false);
  EXPECT_EQ(drawn(), 12);
  h.core->pointer_moved({57, 44});  // out: hover stays from the last hit test
  EXPECT_EQ(drawn(), 11);
  h.core->pointer_moved({44, 36});  // the first pixel, back in
  EXPECT_EQ(drawn(), 12);
  h.core->button_released(0, {44, 36});
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(drawn(), 11);
  h.click(0, {57, 40});  // beside it: another handler, nothing
  EXPECT_EQ(actions, 1);
  h.click(1, {50, 40});  // the right button does nothing on an image button
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(b.tooltip({50, 40}), u"hint.key");
  enabled = false;
  EXPECT_EQ(drawn(), 13);
  h.click(0, {50, 40});
  EXPECT_EQ(actions, 1);
}

TEST_F(button_events, a_missing_picture_draws_nothing_but_stays_clickable) {
  load_dots({"other.tga"});
  EXPECT_EQ(drawn(), 0);
  h.click(0, {50, 40});
  EXPECT_EQ(actions, 1);
}

struct check_box_events : ::testing::Test {
  test::fixed_fonts fonts;  // 10 pixels a character
  bool enabled = true;
  bool value = true;
  int sets = 0;
  ui_check_box box{50,
                   40,
                   11,
                   11,
                   "checkbox",
                   [this] { return enabled; },
                   [this] { return value; },
                   [this](bool v) {
                     value = v;
                     ++sets;
                   }};
  test::control_harness h{&box};
  img::image canvas = test::blank_canvas(120, 80);

  void SetUp() override {
    load_dots({"checkbox_on.tga", "checkbox_off.tga", "checkbox_on_over.tga",
               "checkbox_off_over.tga", "checkbox_disabled.tga"});
  }
  std::string drawn() {
    canvas = test::blank_canvas(120, 80);
    box.paint(canvas, {0, 0});
    const char* names[] = {"on", "off", "on_over", "off_over", "disabled"};
    const int b = test::pixel(canvas, 50, 40).b;
    return b >= 10 && b < 15 ? names[b - 10] : "none";
  }
};

TEST_F(check_box_events, a_pressed_true_box_shows_off_over_and_a_release_outside_keeps_it) {
  h.core->pointer_moved({50, 40});
  EXPECT_EQ(drawn(), "on_over");
  h.core->button_pressed(0, {50, 40}, false);
  EXPECT_EQ(drawn(), "off_over");
  h.core->pointer_moved({90, 40});
  h.core->button_released(0, {90, 40});
  EXPECT_TRUE(value);
  EXPECT_EQ(sets, 0);
  h.click(0, {50, 40});
  EXPECT_FALSE(value);
  EXPECT_EQ(drawn(), "off_over");
  enabled = false;
  EXPECT_EQ(drawn(), "disabled");
  h.click(0, {50, 40});
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(box.tooltip({50, 40}), u"panel.checkbox_hint");
  box.set_hint("other_hint");
  EXPECT_EQ(box.tooltip({50, 40}), u"other_hint");
}

TEST_F(check_box_events, clicks_on_the_caption_toggle_and_clicks_right_of_it_do_not) {
  box.set_label("abc", 4, 0);  // 30 pixels wide in the test face
  EXPECT_EQ(box.rect(), (math::rect{-5, -5, 40, 6}));
  EXPECT_EQ(box.box_rect(), (math::rect{-5, -5, 6, 6}));
  const struct {
    int x;
    bool toggles;
  } rows[] = {{45, true}, {56, true}, {60, true}, {89, true}, {90, false}, {100, false}};
  for (const auto& r : rows) {
    const bool before = value;
    h.click(0, {r.x, 40});
    EXPECT_EQ(value != before, r.toggles) << r.x;
  }
}

TEST_F(check_box_events, the_caption_is_drawn_right_of_the_box_dim_when_disabled) {
  box.set_label("ab", 4, 1);
  drawn();
  // The caption starts at 50 + 6 + 4 and is centred on row 41: the test face's blocks run
  // from column 2 of each cell and rows 4..15 of a 20-pixel line.
  EXPECT_EQ(test::pixel(canvas, 62, 41), ui::palette::caption);
  EXPECT_EQ(test::pixel(canvas, 61, 41), (lib::color{0, 0, 0, 0}));
  enabled = false;
  drawn();
  EXPECT_EQ(test::pixel(canvas, 62, 41), ui::palette::dim);
}

}  // namespace

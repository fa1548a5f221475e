// Choosers: stepping with wrap-around from a value in and out of the table, the wheel, the
// disabled look, the caption shortened to the box, and the menu of choices.
#include "shell/ui/chooser.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "shell/ui/drawing.h"
#include "shell/ui/ui_test_kit.h"

namespace {

struct chooser_fixture : ::testing::Test {
  test::fixed_fonts fonts;  // 10 pixels a character
  bool enabled = true;
  int value = 9;
  std::vector<int> sets;
  // Centred on (100, 50), 110 wide: the arrows sit at x 100 - 55 + 8 = 53 and 100 + 55 - 9 = 146.
  ui_chooser c{100,
               50,
               110,
               17,
               [this] { return enabled; },
               [this] { return value; },
               [this](int v) {
                 value = v;
                 sets.push_back(v);
               }};
  test::control_harness h{&c};
  void SetUp() override {
    c.add_choice(4, "four");
    c.add_choice(9, "nine");
    c.add_choice(1, "one");
  }
};

TEST_F(chooser_fixture, the_table_wraps_and_an_unknown_value_goes_to_an_end) {
  EXPECT_EQ(c.choice_count(), 3);
  EXPECT_EQ(c.first_choice(), 1);
  const struct { int from, next, previous; } rows[] = {{9, 1, 4}, {5, 1, 9}, {1, 4, 9}, {4, 9, 1}};
  for (const auto& r : rows) {
    EXPECT_EQ(c.next_choice(r.from), r.next) << r.from;
    EXPECT_EQ(c.previous_choice(r.from), r.previous) << r.from;
  }
  EXPECT_EQ(c.choice_caption(4), u"four");
  EXPECT_EQ(c.choice_caption(-7), u"(-7)");
  c.add_choice(4, "vier");
  EXPECT_EQ(c.choice_caption(4), u"vier");
}

TEST_F(chooser_fixture, the_arrows_step_from_9_and_from_5) {
  const struct {
    int from;
    ui::point arrow;
    int expected;
  } rows[] = {
      {9, {146, 50}, 1}, {9, {53, 50}, 4},  {5, {146, 50}, 1},
      {5, {53, 50}, 9},  {5, {151, 55}, 1},  // the arrow's last pixel
  };
  for (const auto& r : rows) {
    value = r.from;
    h.click(0, r.arrow);
    EXPECT_EQ(value, r.expected) << r.from << " at " << r.arrow.x;
  }
  // A left click on the box between the arrows does nothing.
  sets.clear();
  h.click(0, {100, 50});
  EXPECT_TRUE(sets.empty());
}

TEST_F(chooser_fixture, the_arrows_show_hover_and_disabled_pictures) {
  test::load_dots({"button_panel_previous.tga", "button_panel_previous_over.tga",
                   "button_panel_previous_disabled.tga", "button_panel_next.tga",
                   "button_panel_next_over.tga", "button_panel_next_disabled.tga"});
  const auto drawn = [&] {
    auto canvas = test::blank_canvas(200, 100);
    c.paint(canvas, {0, 0});
    return std::pair{int{test::pixel(canvas, 53, 50).b}, int{test::pixel(canvas, 146, 50).b}};
  };
  EXPECT_EQ(drawn(), (std::pair{10, 13}));
  h.core->pointer_moved({53, 50});
  EXPECT_EQ(drawn(), (std::pair{11, 13}));
  // Straight from one arrow to the other: the first loses its hover.
  h.core->pointer_moved({146, 50});
  EXPECT_EQ(drawn(), (std::pair{10, 14}));
  enabled = false;
  EXPECT_EQ(drawn(), (std::pair{12, 15}));
  test::load_pictures({});
}

TEST_F(chooser_fixture, the_wheel_steps_once_a_notch_reading_the_value_each_time) {
  value = 9;
  h.wheel({100, 50}, 120);  // away from the user: the previous choice
  EXPECT_EQ(sets, (std::vector<int>{4}));
  h.wheel({100, 50}, -240);  // two steps towards the user
  EXPECT_EQ(sets, (std::vector<int>{4, 9, 1}));
  h.wheel({100, 50}, 60);  // half a notch waits for the other half
  EXPECT_EQ(sets.size(), 3u);
  h.wheel({100, 50}, 60);
  EXPECT_EQ(sets, (std::vector<int>{4, 9, 1, 9}));
}

TEST_F(chooser_fixture, a_disabled_chooser_shows_dashes_and_does_nothing) {
  enabled = false;
  EXPECT_EQ(c.shown_caption(), u"---");
  test::menu_script menus;
  h.click(0, {146, 50});
  h.click(0, {53, 50});
  h.wheel({100, 50}, 120);
  h.click(1, {100, 50});
  EXPECT_TRUE(sets.empty());
  EXPECT_TRUE(menus->shown.empty());
  EXPECT_EQ(c.tooltip({100, 50}), u"panel.chooser_hint");

  auto canvas = test::blank_canvas(200, 100);
  c.paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::dim);  // the frame's corner
  // "---" is 30 pixels centred on x 100: blocks at 87..92, 97..102, 107..112.
  EXPECT_EQ(test::pixel(canvas, 88, 50), ui::palette::dim);

  enabled = true;
  canvas = test::blank_canvas(200, 100);
  c.paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::frame);
  EXPECT_EQ(test::pixel(canvas, 83, 50), ui::palette::value);  // "nine", 40 pixels from 80
}

TEST_F(chooser_fixture, an_empty_table_counts_as_disabled) {
  ui_chooser empty(
      0, 0, 110, 17, [] { return true; }, [] { return 3; }, [](int) { FAIL(); });
  EXPECT_EQ(empty.first_choice(), 0);
  EXPECT_EQ(empty.shown_caption(), u"---");
  empty.wheel({0, 0}, 120, 1);
}

TEST_F(chooser_fixture, a_long_caption_is_shortened_to_the_box_less_its_arrows) {
  // 110 pixels less 32 for the arrows leaves 78: at most 7 characters of the test face.
  c.add_choice(9, "abcdefghijkl");
  EXPECT_EQ(c.shown_caption(), u"ab..jkl");  // 12, 10, 9, 8, 7 characters
  // Four times at most, even when it still does not fit.
  c.add_choice(9, "abcdefghijklmnopqrst");
  EXPECT_EQ(c.shown_caption(), u"abc..pqrst");
  c.add_choice(9, "abcdefg");
  EXPECT_EQ(c.shown_caption(), u"abcdefg");
  c.add_choice(9, "abcdefgh");
  EXPECT_EQ(c.shown_caption(), u"ab..fgh");
}

TEST_F(chooser_fixture, the_right_click_menu_lists_the_choices_with_the_current_one_marked) {
  test::menu_script menus;
  value = 4;
  menus->choose = u"nine";
  h.click(1, {100, 50});
  ASSERT_EQ(menus->shown.size(), 1u);
  const auto& items = menus->last();
  ASSERT_EQ(items.size(), 3u);
  const char16_t* captions[] = {u"one", u"four", u"nine"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].caption, captions[i]);
    EXPECT_TRUE(items[i].radio);
    EXPECT_TRUE(items[i].enabled);
    EXPECT_EQ(items[i].checked, i == 1);
  }
  EXPECT_EQ(sets, (std::vector<int>{9}));

  menus->choose.clear();  // dismissed
  h.click(1, {100, 50});
  EXPECT_EQ(sets.size(), 1u);

  int custom = 0;
  c.set_menu([&] { ++custom; });
  h.click(1, {100, 50});
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(menus->shown.size(), 2u);
}

}  // namespace

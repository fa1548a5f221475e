// The text field, the static caption and the group: shortening both ways with line feeds
// shown as spaces, editing and its commit, the menu, and which child of a group is hit.
#include "shell/ui/text_field.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "platform/clipboard.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"
#include "shell/ui/group.h"
#include "shell/ui/static_text.h"
#include "shell/ui/ui_test_kit.h"

namespace {

// Drives a text field through a real interface core with a fake host, so clicks and Enter pass
// through hit testing and the focus before they reach it. The field's functions read and write the
// fixture's own members: a test sets the value or the enabled flag, acts, then looks at the shown
// text, the recorded sets or the painted pixels. Typed characters go straight to the focus holder,
// so a double click must come first. The group and caption tests need no core and call their
// objects directly.
struct text_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  bool enabled = true;
  std::u16string value = u"abc";
  std::vector<std::u16string> sets;
  // Declared after the members its functions use and before the harness, which keeps only a plain
  // pointer to it; destruction runs in reverse, so the harness goes first.
  std::shared_ptr<ui_text_field> f = std::make_shared<ui_text_field>(
      ui::point{100, 50}, [this] { return enabled; }, [this] { return value; },
      [this](std::u16string v) {
        value = v;
        sets.push_back(std::move(v));
      });
  test::control_harness h{f.get()};

  // Drops an edit still open at the end, because the field's functions point into this fixture.
  void TearDown() override { set_focus(nullptr); }
  void type(std::u16string_view s) {
    for (char16_t ch : s) send_focus_char(ch);
  }
};

TEST_F(text_fixture, long_texts_are_shortened_at_the_end_and_typed_ones_at_the_start) {
  const std::u16string twenty = u"abcdefghijklmnopqrst";
  value = twenty;
  EXPECT_EQ(f->shown_text(), u"abcdefghijklmnop...");
  value = u"line one\nline two";
  // The text has 17 units, one over the limit of 16, so only the final "o" is cut, yet three dots
  // are added.
  EXPECT_EQ(f->shown_text(), u"line one line tw...");
  value = u"a\nb";
  EXPECT_EQ(f->shown_text(), u"a b");
  EXPECT_EQ(value, u"a\nb");  // the stored text keeps its line feed
  f->set_visible_length(3);
  value = u"abcd";
  EXPECT_EQ(f->shown_text(), u"abc...");
  value = u"ab\U0001F600";  // a surrogate pair is not cut in half
  EXPECT_EQ(f->shown_text(), u"ab...");
  f->set_visible_length(16);

  h.double_click({100, 50});
  ASSERT_TRUE(f->editing());
  type(twenty);
  // The last 16 of 20 units start at index 4, the "e".
  EXPECT_EQ(f->shown_text(), u"...efghijklmnopqrst_");
  enabled = false;
  EXPECT_EQ(f->shown_text(), u"...efghijklmnopqrst_");  // typing goes on
  cancel_focus();
  EXPECT_EQ(f->shown_text(), u"---");
  EXPECT_TRUE(sets.empty());
}

TEST_F(text_fixture, enter_hands_on_the_typed_text_unchanged) {
  const struct {
    std::u16string_view keys;
    std::u16string_view set;
  } rows[] = {
      {u"", u""},      {u"a b\t!", u"a b\t!"},  // every character that reaches it
      {u"xy\b", u"x"}, {u"\U0001F600\b", u""},  // Backspace takes the whole pair
      {u"\b\b", u""},
  };
  // The first row types nothing while the value is "abc" and still sets an empty text: an edit
  // starts empty, not from the current value.
  for (const auto& r : rows) {
    sets.clear();
    h.double_click({100, 50});
    type(r.keys);
    h.core->on_key_down(ui::key_enter, 0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], r.set);
    EXPECT_FALSE(f->editing());
  }
  sets.clear();
  h.double_click({100, 50});
  type(u"zz");
  // The box spans x from 45 and y from 42, so this point lies well outside it.
  h.click(0, {10, 10});  // a click anywhere cancels
  EXPECT_TRUE(sets.empty());
  EXPECT_FALSE(f->editing());
  // A single click does nothing.
  h.click(0, {100, 50});
  EXPECT_FALSE(f->editing());
}

TEST_F(text_fixture, the_double_click_and_right_click_functions_replace_editing_and_the_menu) {
  test::menu_script menus;
  int doubles = 0, rights = 0;
  f->set_double_click_function([&] { ++doubles; });
  f->set_right_click_function([&] { ++rights; });
  h.double_click({100, 50});
  h.click(1, {100, 50});
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(rights, 1);
  EXPECT_FALSE(f->editing());
  EXPECT_TRUE(menus->shown.empty());
}

TEST_F(text_fixture, copy_and_paste) {
  test::menu_script menus;
  vkr::platform::clear_clipboard();
  value = u"the text";
  menus->choose = u"ui_cm_copy";
  h.click(1, {100, 50});
  // Entry 1 is Paste, greyed because the clipboard was cleared before the menu opened; Copy fills
  // it only afterwards.
  EXPECT_FALSE(menus->last()[1].enabled);
  std::u16string text;
  ASSERT_TRUE(vkr::platform::get_clipboard_text(text));
  EXPECT_EQ(text, u"the text");
  vkr::platform::set_clipboard_wide_text(u"pasted\nlines");
  menus->choose = u"ui_cm_paste";
  h.click(1, {100, 50});
  EXPECT_EQ(value, u"pasted\nlines");
  vkr::platform::clear_clipboard();

  enabled = false;  // not hit: no menu
  h.click(1, {100, 50});
  // The two menus are those of the copy and the paste; the click on the disabled field added none.
  EXPECT_EQ(menus->shown.size(), 2u);
  EXPECT_EQ(f->tooltip({0, 0}), u"panel.text_field_hint");
  f->set_hint("other_hint");
  EXPECT_EQ(f->tooltip({0, 0}), u"other_hint");
}

TEST_F(text_fixture, the_look) {
  value = u"a";
  auto canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  // The corner of the box: 100 - 110 / 2 = 45 and 50 - 17 / 2 = 42 in whole numbers.
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::frame);
  EXPECT_EQ(test::pixel(canvas, 98, 50), ui::palette::value);  // "a" from 95
  h.double_click({100, 50});
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::edit);
  EXPECT_EQ(test::pixel(canvas, 98, 50), ui::palette::edit);  // "_"
  cancel_focus();
  enabled = false;
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::dim);
  EXPECT_EQ(test::pixel(canvas, 88, 50), ui::palette::dim);  // "---" from 85
}

// Answers with a handler of its own inside a rectangle and counts its hit tests.
struct square final : ui_object {
  math::rect area;
  test::recording_handler handler;
  int asked = 0;
  square(math::rect a, test::log_lines* log) : area(a), handler("square", log) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point) override {
    ++asked;
    const int x = p.x - origin.x, y = p.y - origin.y;
    return x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1 ? &handler : nullptr;
  }
  void paint(img::image&, ui::point origin) override {
    handler.log->push_back(test::at("paint", origin));
  }
};

// The squares overlap from 10 to 20 on both axes, and the caption is added last, on top of that
// overlap, where it would win if it answered.
TEST(ui_group, the_last_child_that_answers_wins_and_captions_hide_nothing) {
  test::fixed_fonts fonts;
  test::log_lines log;
  ui_group group;
  auto lower = std::make_shared<square>(math::rect{0, 0, 20, 20}, &log);
  auto upper = std::make_shared<square>(math::rect{10, 10, 30, 30}, &log);
  group.add(lower);
  group.add(upper);
  group.add(std::make_shared<ui_static_text>(ui::point{15, 15}, "caption", [] { return true; }));
  EXPECT_EQ(group.size(), 3u);
  const struct {
    // Points are on the canvas and the group's origin is (100, 200), so {115, 215} is (15, 15) for
    // the children, inside both squares.
    ui::point p;
    ui::mouse_handler* expected;
  } rows[] = {
      {{105, 205}, &lower->handler},
      {{115, 215}, &upper->handler},  // both answer: the later one
      {{125, 225}, &upper->handler},
      {{135, 235}, nullptr},
  };
  for (const auto& r : rows)
    EXPECT_EQ(group.hit_test(r.p, {100, 200}, {400, 400}), r.expected) << r.p.x;
  EXPECT_EQ(lower->asked, 4);  // every child is asked every time
  EXPECT_EQ(upper->asked, 4);

  auto canvas = test::blank_canvas(40, 40);
  group.paint(canvas, {2, 3});
  // The origin reaches both squares unchanged; the caption paints as well but writes no log line.
  EXPECT_EQ(log, (test::log_lines{"paint(2,3)", "paint(2,3)"}));
}

TEST(ui_static_text, centred_bright_or_dim) {
  test::fixed_fonts fonts;
  bool enabled = true;
  ui_static_text caption({50, 20}, "ab", [&] { return enabled; });
  EXPECT_EQ(caption.hit_test({50, 20}, {0, 0}, {100, 40}), nullptr);
  auto canvas = test::blank_canvas(100, 40);
  caption.paint(canvas, {0, 0});
  // "ab" is 20 wide centred on 50 and 20 high centred on 20.
  EXPECT_EQ(test::pixel(canvas, 42, 20), ui::palette::caption);
  EXPECT_EQ(test::pixel(canvas, 41, 20), (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(test::pixel(canvas, 52, 14), ui::palette::caption);
  EXPECT_EQ(test::pixel(canvas, 52, 13), (lib::color{0, 0, 0, 0}));
  enabled = false;
  // Painted over the bright caption without clearing, so the dim colour must replace the earlier
  // pixels.
  caption.paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 42, 20), ui::palette::dim);
}

}  // namespace

// The numeric field: wheel snapping, the typing grammar and its commit, drags fine, coarse
// and logarithmic with the vertical band, reset and its undo, the menu, the indicator and
// the look, all through the interface core.
#include "shell/ui/edit_field.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "platform/clipboard.h"
#include "platform/window_event.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"
#include "shell/ui/ui_test_kit.h"

namespace {

struct edit_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  test::held_modifiers keys;
  bool enabled = true;
  bool read_only = false;
  double value = 0;
  std::vector<double> sets;
  // Centred on (100, 50): the box is {45, 42, 155, 59}.
  std::shared_ptr<ui_edit_field> f = std::make_shared<ui_edit_field>(
      ui::point{100, 50}, [this] { return enabled; }, [this] { return value; },
      [this](double v) {
        value = v;
        sets.push_back(v);
      });
  test::control_harness h{f.get()};

  void SetUp() override {
    f->set_read_only_function([this] { return read_only; });
  }
  void TearDown() override { set_focus(nullptr); }
  void type(std::u16string_view s) {
    for (char16_t ch : s) send_focus_char(ch);
  }
  void drag(std::vector<ui::point> moves) {
    h.core->button_pressed(0, {100, 50}, false);
    for (const auto p : moves) h.core->pointer_moved(p);
  }
};

TEST_F(edit_fixture, the_wheel_snaps_to_the_step) {
  const struct {
    double from;
    int delta;
    double expected;
  } rows[] = {
      {0.23, 120, 0.3},    {0.23, -120, 0.1}, {0.25, 120, 0.4},  // 2.5 rounds away from zero
      {-0.25, -120, -0.4}, {1.0, 240, 1.2},
  };
  for (const auto& r : rows) {
    value = r.from;
    h.wheel({100, 50}, r.delta);
    EXPECT_NEAR(value, r.expected, 1e-12) << r.from << " by " << r.delta;
  }
  f->set_step(5);
  value = 12;
  h.wheel({100, 50}, 120);
  EXPECT_EQ(value, 15);
  // The horizontal axis turns the other way; read-only fields ignore the wheel.
  f->wheel({100, 50}, 120, 0);
  EXPECT_EQ(value, 10);
  read_only = true;
  h.wheel({100, 50}, 120);
  EXPECT_EQ(value, 10);
}

TEST_F(edit_fixture, typing_follows_the_number_grammar) {
  h.double_click({100, 50});
  ASSERT_TRUE(f->editing());
  const struct {
    std::u16string_view keys;
    std::u16string_view text;
  } rows[] = {
      {u"-1.5.", u"-1.5"},                          // the second "." is ignored
      {u"\b\b\b\b\b", u""},        {u"1-+", u"1"},  // a sign only first
      {u"\b+2x 3e", u"+23"},       {u"\b\b\b1234567890123456", u"1234567890123456"},
      {u"7", u"1234567890123456"},  // a 17th character is ignored
  };
  for (const auto& r : rows) {
    type(r.keys);
    EXPECT_EQ(f->edit_text(), r.text);
  }
  // 16 digits make a value no 32-bit member holds: it reaches the setter as it is.
  h.core->on_key_down(ui::key_enter, 0);
  EXPECT_EQ(value, 1234567890123456.0);
  EXPECT_FALSE(f->editing());
}

TEST_F(edit_fixture, enter_sets_what_converts_and_drops_the_rest) {
  const struct {
    std::u16string_view typed;
    bool sets;
    double expected;
  } rows[] = {
      {u"-1.5", true, -1.5}, {u"", true, 0},   {u"-", false, 0},
      {u".", false, 0},      {u"5.", true, 5}, {u"+.5", true, 0.5},
  };
  f->set_range(0, 1);
  for (const auto& r : rows) {
    value = 42;
    h.double_click({100, 50});  // the first press is a drag that sets 42 again
    sets.clear();
    type(r.typed);
    h.core->on_key_down(ui::key_enter, 0);
    EXPECT_EQ(!sets.empty(), r.sets) << std::string(r.typed.begin(), r.typed.end());
    EXPECT_EQ(value, r.sets ? r.expected : 42);  // never clamped to the range
    EXPECT_TRUE(f->edit_text().empty());
  }
  // Escape, or a click anywhere, drops the text.
  value = 42;
  h.double_click({100, 50});
  type(u"7");
  h.core->on_key_down(ui::key_escape, 0);
  h.double_click({100, 50});
  type(u"8");
  h.click(0, {100, 50});
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(value, 42);
}

TEST_F(edit_fixture, typed_text_arrives_as_utf8) {
  h.double_click({100, 50});
  send_focus_text(
      "-1.5\xc3\xa9"
      "2");  // é is one unit, and refused
  EXPECT_EQ(f->edit_text(), u"-1.52");
}

TEST_F(edit_fixture, drags_coarse_fine_and_logarithmic) {
  const struct {
    const char* what;
    int scale;
    unsigned modifiers;
    double start;
    int dx;
    double expected;
  } rows[] = {
      {"coarse", 0, 0, 1, 10, 1.5},     {"fine with Alt", 0, vkr::platform::mod_alt, 1, 10, 1.1},
      {"left", 0, 0, 1, -30, -0.5},  // never clamped
      {"logarithmic", 1, 0, 2, 20, 20}, {"logarithmic down", 1, 0, 2, -20, 0.2},
  };
  for (const auto& r : rows) {
    f->set_scale(r.scale);
    keys.bits = r.modifiers;
    value = r.start;
    drag({{100 + r.dx, 50}});
    keys.bits = 0;  // read at the press only
    h.core->pointer_moved({100 + r.dx, 51});
    EXPECT_NEAR(value, r.expected, 1e-9) << r.what;
    h.core->button_released(0, {100 + r.dx, 52});
    EXPECT_NEAR(value, r.expected, 1e-9) << r.what;
  }
}

TEST_F(edit_fixture, the_vertical_band_and_escape_put_the_start_value_back) {
  value = 1;
  drag({{110, 50}});
  EXPECT_DOUBLE_EQ(value, 1.5);
  h.core->pointer_moved({110, 115});  // 65 below
  EXPECT_EQ(value, 1);
  h.core->pointer_moved({110, 114});
  EXPECT_DOUBLE_EQ(value, 1.5);
  h.core->pointer_moved({110, -15});  // 65 above
  EXPECT_EQ(value, 1);
  h.core->pointer_moved({120, 50});
  EXPECT_DOUBLE_EQ(value, 2);
  h.core->on_key_down(ui::key_escape, 0);
  EXPECT_EQ(value, 1);
  // A click without movement sets the value unchanged, at the release's move and its end.
  sets.clear();
  h.click(0, {100, 50});
  EXPECT_EQ(sets, (std::vector<double>{1, 1}));
}

TEST_F(edit_fixture, read_only_and_disabled_fields) {
  read_only = true;
  value = 3;
  sets.clear();
  h.click(0, {100, 50});
  EXPECT_FALSE(h.core->drag_active());
  h.double_click({100, 50});
  EXPECT_FALSE(f->editing());
  keys.bits = vkr::platform::mod_ctrl;
  h.double_click({100, 50});
  f->toggle_reset();
  vkr::platform::set_clipboard_wide_text(u"7");
  f->paste_value();
  EXPECT_TRUE(sets.empty());
  read_only = false;
  enabled = false;
  EXPECT_EQ(f->hit_test({100, 50}, {0, 0}, {400, 200}), nullptr);
  enabled = true;
  f->set_visible_function([] { return false; });
  EXPECT_EQ(f->hit_test({100, 50}, {0, 0}, {400, 200}), nullptr);
  vkr::platform::clear_clipboard();
}

TEST_F(edit_fixture, reset_and_undo_reset) {
  test::menu_script menus;
  f->set_default_value(1);
  value = 4;
  keys.bits = vkr::platform::mod_ctrl;
  h.double_click({100, 50});
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(f->saved_value(), 4);

  keys.bits = 0;
  h.click(1, {100, 50});
  const auto& items = menus->last();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].caption, u"ui_cm_copy");
  EXPECT_EQ(items[1].caption, u"ui_cm_paste");
  EXPECT_TRUE(items[2].separator());
  EXPECT_EQ(items[3].caption, u"ui_cm_undo_reset");

  keys.bits = vkr::platform::mod_ctrl;
  h.double_click({100, 50});
  EXPECT_EQ(value, 4);
  keys.bits = 0;
  menus->choose = u"ui_cm_reset";
  h.click(1, {100, 50});
  EXPECT_EQ(value, 1);
  // On the default with nothing else saved, a reset sets the default again.
  f->set_default_value(1);
  sets.clear();
  f->toggle_reset();
  EXPECT_EQ(sets, (std::vector<double>{1}));
  // A default function is read at every reset.
  double d = 7;
  f->set_default_function([&] { return d; });
  EXPECT_EQ(f->saved_value(), 7);
  d = 8;
  f->toggle_reset();
  EXPECT_EQ(value, 8);
  // The logarithmic scale resets to 1.
  f->set_scale(ui_edit_field::scale_logarithmic);
  f->toggle_reset();
  EXPECT_EQ(value, 1);
}

TEST_F(edit_fixture, copy_and_paste) {
  test::menu_script menus;
  f->set_format(u"%.3f");
  f->set_copy_format(u"%.0f");
  value = 2.6;
  EXPECT_EQ(f->shown_value(), u"2.600");
  menus->choose = u"ui_cm_copy";
  h.click(1, {100, 50});
  std::u16string text;
  ASSERT_TRUE(vkr::platform::get_clipboard_text(text));
  EXPECT_EQ(text, u"3");

  vkr::platform::set_clipboard_wide_text(u"1e15");
  menus->choose = u"ui_cm_paste";
  h.click(1, {100, 50});
  EXPECT_TRUE(menus->last()[1].enabled);
  EXPECT_EQ(value, 1e15);
  vkr::platform::set_clipboard_wide_text(u"abc");
  h.click(1, {100, 50});
  EXPECT_FALSE(menus->last()[1].enabled);
  EXPECT_EQ(value, 1e15);

  int custom = 0;
  f->set_right_click_function([&] { ++custom; });
  h.click(1, {100, 50});
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(menus->shown.size(), 3u);
  vkr::platform::clear_clipboard();
}

TEST_F(edit_fixture, the_indicator) {
  const struct {
    double value;
    int offset;
  } rows[] = {{5, 53}, {10, 106}, {25, 106}, {-1, 0}, {0, 0}, {2.5, 27}};
  for (const auto& r : rows) EXPECT_EQ(f->indicator_offset(r.value), r.offset) << r.value;
  f->set_scale(ui_edit_field::scale_logarithmic);
  f->set_range(-1, 1);
  EXPECT_EQ(f->indicator_offset(1), 53);  // log10 1 = 0, the middle
  EXPECT_EQ(f->indicator_offset(0), 0);   // minus infinity
  EXPECT_EQ(f->indicator_offset(-5), 0);  // not a number

  f->set_scale(ui_edit_field::scale_linear);
  f->set_range(0, 10);
  value = 5;
  auto canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  const lib::color track{255, 22, 48, 67};
  EXPECT_EQ(test::pixel(canvas, 46, 56), track);
  EXPECT_EQ(test::pixel(canvas, 98, 57), track);
  EXPECT_EQ(test::pixel(canvas, 99, 56), ui::palette::edit);  // x0 + 54
  EXPECT_EQ(test::pixel(canvas, 100, 57), ui::palette::edit);
  EXPECT_EQ(test::pixel(canvas, 101, 56), track);
  f->set_indicator_color({255, 1, 2, 3});
  f->set_range(1, 1);  // no indicator
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 46, 56), (lib::color{0, 0, 0, 0}));
}

TEST_F(edit_fixture, the_look_enabled_read_only_disabled_and_editing) {
  f->set_label(u"X");
  f->set_format(u"%.0f");
  f->set_range(1, 1);
  value = 1;
  const struct {
    bool enabled, read_only, editing;
    lib::color frame, text, label;
  } rows[] = {
      {true, false, false, ui::palette::frame, ui::palette::value, ui::palette::caption},
      {true, true, false, ui::palette::frame, ui::palette::dim, ui::palette::caption},
      {false, false, false, ui::palette::dim, ui::palette::dim, ui::palette::dim},
      {true, false, true, ui::palette::edit, ui::palette::edit, ui::palette::caption},
  };
  for (const auto& r : rows) {
    enabled = r.enabled;
    read_only = r.read_only;
    if (r.editing) h.double_click({100, 50});
    auto canvas = test::blank_canvas(200, 100);
    f->paint(canvas, {0, 0});
    EXPECT_EQ(test::pixel(canvas, 45, 42), r.frame);
    // "1", "---" and "_" all have a block at column 98 (cells from 95, 85 and 95).
    EXPECT_EQ(test::pixel(canvas, 98, 50), r.text);
    // "X" is centred on x0 - 8 = 37: its cell runs from 32, its block from 34.
    EXPECT_EQ(test::pixel(canvas, 35, 50), r.label);
  }
  // Invisible: nothing drawn, unless it is being typed into.
  f->set_visible_function([] { return false; });
  auto canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), ui::palette::edit);
  cancel_focus();
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 45, 42), (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(f->tooltip({100, 50}), u"panel.edit_field_hint");
}

}  // namespace

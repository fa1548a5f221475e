// The colour field and spot: the lightness shift, the drag with its vertical band, typing
// and committing red, green and blue, copy and paste, the look, and the colour dialog.
#include "shell/ui/color_field.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "platform/clipboard.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "shell/ui/focus.h"
#include "shell/ui/ui_test_kit.h"

namespace {

// The alpha comes first in lib::color but last here, where it can be left out. The casts are
// needed because braces refuse to narrow an int.
lib::color rgb(int r, int g, int b, int a = 255) {
  return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
          static_cast<std::uint8_t>(b)};
}

// The rows cover greys, both sides of the middle lightness and a crossing of it. Pure red has
// lightness 127.5; by -10 it becomes 117.5, and 2 x 117.5 = 235.
TEST(shift_lightness, table) {
  const struct {
    lib::color from;
    int delta;
    lib::color expected;
  } rows[] = {
      {rgb(128, 128, 128), 10, rgb(138, 138, 138)},
      {rgb(128, 128, 128), 200, rgb(255, 255, 255)},
      {rgb(128, 128, 128), -200, rgb(0, 0, 0)},
      {rgb(255, 0, 0), -10, rgb(235, 0, 0)},
      {rgb(255, 0, 0), -255, rgb(0, 0, 0)},
      {rgb(255, 0, 0), 64, rgb(255, 128, 128)},
      {rgb(200, 100, 50, 7), 0, rgb(200, 100, 50, 7)},  // alpha kept
      // Worked by hand: L 125 becomes 145, each component c / 250 then
      // ((255 - 145) x c1 + 18) x 255 / 128.
      {rgb(200, 100, 50), 20, rgb(211, 124, 80)},
      {rgb(10, 250, 130), 0, rgb(10, 250, 130)},
      // L 130 (above the middle) becomes 100 (below it).
      {rgb(10, 250, 130), -30, rgb(3, 196, 100)},
  };
  for (const auto& r : rows) {
    const lib::color got = shift_lightness(r.from, r.delta);
    // The components are cast because a stream would print a std::uint8_t as a character.
    EXPECT_EQ(got, r.expected) << int(r.from.r) << " " << int(r.from.g) << " " << int(r.from.b)
                               << " by " << r.delta << " gave " << int(got.r) << " " << int(got.g)
                               << " " << int(got.b);
  }
}

// The field reads and writes value through lambdas that hold the fixture. The harness takes a raw
// pointer to the field, so f must be declared before h.
struct field_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  bool enabled = true;
  // The alpha of 77 differs from the helper's default 255, so losing it would fail the
  // comparisons.
  lib::color value = rgb(128, 128, 128, 77);
  // Counts setter calls, which also reveals a call that sets the same colour again.
  int sets = 0;
  // Held by a shared pointer because a double click locks weak_from_this to take the focus.
  std::shared_ptr<ui_color_field> f = std::make_shared<ui_color_field>(
      ui::point{100, 50}, [this] { return enabled; }, [this] { return value; },
      [this](lib::color c) {
        value = c;
        ++sets;
      });
  test::control_harness h{f.get()};

  // The characters go to whatever holds the focus, so a test must double click the field first.
  void type(std::u16string_view s) {
    for (char16_t ch : s) send_focus_char(ch);
  }
};

TEST_F(field_fixture, the_drag_follows_x_inside_the_band_and_restores_outside_it) {
  // The press fixes the start: grey 128 at x 100. Every expected value below is measured from
  // there, not from the previous move.
  h.core->button_pressed(0, {100, 50}, false);
  ASSERT_TRUE(h.core->drag_active());
  const struct {
    ui::point p;
    lib::color expected;
  } moves[] = {
      {{110, 50}, rgb(138, 138, 138, 77)},  {{300, 50}, rgb(255, 255, 255, 77)},
      {{100, 50}, rgb(128, 128, 128, 77)},  {{110, 115}, rgb(128, 128, 128, 77)},  // 65 below
      {{110, 114}, rgb(138, 138, 138, 77)}, {{90, -14}, rgb(118, 118, 118, 77)},   // 64 above
      {{90, -15}, rgb(128, 128, 128, 77)},
  };
  // The row back at x 100 follows one that reached 255. It gives 128 again, so hitting the limit
  // loses nothing.
  for (const auto& m : moves) {
    h.core->pointer_moved(m.p);
    EXPECT_EQ(value, m.expected) << m.p.x << "," << m.p.y;
  }
  // The release applies its own position: the last move had restored 128, and x 105 makes it 133.
  h.core->button_released(0, {105, 50});
  EXPECT_EQ(value, rgb(133, 133, 133, 77));
  EXPECT_FALSE(h.core->drag_active());
}

TEST_F(field_fixture, escape_during_a_drag_restores_the_start_colour) {
  h.core->button_pressed(0, {100, 50}, false);
  h.core->pointer_moved({140, 50});
  // The colour must have changed first, or the check after Escape would prove nothing.
  EXPECT_NE(value, rgb(128, 128, 128, 77));
  h.core->on_key_down(ui::key_escape, 0);
  EXPECT_EQ(value, rgb(128, 128, 128, 77));
}

TEST_F(field_fixture, typing_accepts_digits_and_single_spaces_up_to_16) {
  h.double_click({100, 50});
  ASSERT_TRUE(f->editing());
  const struct {
    std::u16string_view keys;
    std::u16string_view text;
  } rows[] = {
      {u" 1", u"1"},         // no leading space
      {u"2  3", u"12 3"},    // no second space in a row
      {u"-a+.4", u"12 34"},  // no sign, letter or point
      {u"\b\b\b4", u"124"},  // Backspace
      {u"\b\b\b\b", u""},    // Backspace on an empty text
      {u"1234567890123456", u"1234567890123456"},
      {u"7", u"1234567890123456"},  // the seventeenth is refused
  };
  // The text is not reset between rows, so each row continues from the one before: "12 34" less
  // three characters is "12", and typing 4 makes "124".
  for (const auto& r : rows) {
    type(r.keys);
    EXPECT_EQ(f->text(), r.text);
  }
}

TEST_F(field_fixture, enter_sets_three_numbers_in_range_keeping_alpha) {
  const struct {
    std::u16string_view typed;
    lib::color expected;
  } rows[] = {
      {u"12 34 56", rgb(12, 34, 56, 77)},       {u"1 2", rgb(12, 34, 56, 77)},
      {u"1 2 300", rgb(12, 34, 56, 77)},        {u"0 255 9 4", rgb(0, 255, 9, 77)},
      {u"99999999999 1 1", rgb(0, 255, 9, 77)}, {u"", rgb(0, 255, 9, 77)},
  };
  // A start colour that differs from the first expected one, so the first row must really set it.
  value = rgb(1, 1, 1, 77);
  // A refused row expects the colour left by the last accepted one: "1 2 300" keeps 12 34 56. In
  // "0 255 9 4" the fourth number is ignored.
  for (const auto& r : rows) {
    // Enter ends the typing, so each row has to open it again.
    h.double_click({100, 50});
    type(r.typed);
    h.core->on_key_down(ui::key_enter, 0);
    EXPECT_FALSE(f->editing());
    EXPECT_TRUE(f->text().empty());
    EXPECT_EQ(value, r.expected) << std::string(r.typed.begin(), r.typed.end());
  }
  // A click anywhere cancels without setting.
  h.double_click({100, 50});
  type(u"1 2 3");
  // The point (5, 5) lies outside the field's box.
  h.click(0, {5, 5});
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(value, rgb(0, 255, 9, 77));
}

TEST_F(field_fixture, copy_and_paste_through_the_clipboard) {
  test::menu_script menus;
  value = rgb(255, 128, 0, 40);
  menus->choose = u"ui_cm_copy";
  h.click(1, {100, 50});
  std::u16string text;
  // Read straight from the platform clipboard, so the exact text is checked: three numbers and no
  // alpha.
  ASSERT_TRUE(vkr::platform::get_clipboard_text(text));
  EXPECT_EQ(text, u"255 128 0");

  vkr::platform::set_clipboard_wide_text(u"1 2 3");
  menus->choose = u"ui_cm_paste";
  h.click(1, {100, 50});
  EXPECT_TRUE(menus->last()[1].enabled);
  // The alpha of 40 comes from the current colour, as the pasted text has none.
  EXPECT_EQ(value, rgb(1, 2, 3, 40));

  vkr::platform::set_clipboard_wide_text(u"1 2 256");
  // Comparing the count rules out a setter call that happens to leave the same colour.
  const int before = sets;
  h.click(1, {100, 50});
  // 256 does not fit a component, so the text is not taken as a colour and the paste item, second
  // in the menu, is greyed.
  EXPECT_FALSE(menus->last()[1].enabled);
  EXPECT_EQ(sets, before);
  // The clipboard outlives the fixture, so it is emptied for the tests that follow.
  vkr::platform::clear_clipboard();
}

TEST_F(field_fixture, the_look_enabled_editing_and_disabled) {
  auto canvas = test::blank_canvas(200, 100);
  // White puts the marker at its right end: k = 90, columns 53 + 1 + 90 = 144 and 145.
  value = rgb(255, 255, 255);
  f->paint(canvas, {0, 0});
  // Box {53, 42, 147, 59}; the scale fills rows 56 and 57 from column 54 to 145.
  EXPECT_EQ(test::pixel(canvas, 53, 42), ui::palette::frame);
  EXPECT_EQ(test::pixel(canvas, 54, 57), ui::palette::scale_dark);
  // Column 143 is step 143 - 54 = 89 of the scale.
  EXPECT_EQ(test::pixel(canvas, 143, 56),  // beside the marker at 144..145
            lib::lerp_color(ui::palette::scale_dark, ui::palette::value, 89 / 91.0));
  EXPECT_EQ(test::pixel(canvas, 144, 56), ui::palette::edit);
  EXPECT_EQ(test::pixel(canvas, 145, 57), ui::palette::edit);

  // Black puts the marker at the left end, columns 54 and 55, so column 56 is the first to show
  // the scale, at step 2.
  value = rgb(0, 0, 0);
  // A fresh canvas for each look, so pixels of the previous one cannot satisfy a check.
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 54, 56), ui::palette::edit);
  EXPECT_EQ(test::pixel(canvas, 56, 56),
            lib::lerp_color(ui::palette::scale_dark, ui::palette::value, 2 / 91.0));

  h.double_click({100, 50});
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 53, 42), ui::palette::edit);
  EXPECT_EQ(test::pixel(canvas, 98, 50), ui::palette::edit);  // "_" alone, 10 wide at 95
  // Typing must end here: while it lasts, paint returns before it reaches the disabled look.
  cancel_focus();

  enabled = false;
  canvas = test::blank_canvas(200, 100);
  f->paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 53, 42), ui::palette::dim);
  EXPECT_EQ(test::pixel(canvas, 88, 50), ui::palette::dim);  // "---" from 85
  // The pixel stays blank because a disabled field draws no scale.
  EXPECT_EQ(test::pixel(canvas, 54, 57), (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(f->hit_test({100, 50}, {0, 0}, {200, 100}), nullptr);
}

TEST_F(field_fixture, the_box_is_94_by_17_around_the_centre) {
  // The box runs from 100 - 47 = 53 up to but not including 147, and from 42 up to but not
  // including 59. The rows take the outermost pixels inside and their neighbours outside.
  const struct {
    ui::point p;
    bool hit;
  } rows[] = {{{53, 42}, true},  {{146, 58}, true},  {{147, 50}, false},
              {{52, 50}, false}, {{100, 59}, false}, {{100, 41}, false}};
  for (const auto& r : rows)
    EXPECT_EQ(f->hit_test(r.p, {0, 0}, {200, 100}) != nullptr, r.hit) << r.p.x << "," << r.p.y;
  EXPECT_EQ(f->tooltip({100, 50}), u"panel.color_field_hint");
}

// The spot can be a plain member, since it takes no focus and needs no shared owner.
struct spot_fixture : ::testing::Test {
  bool enabled = true;
  lib::color value = rgb(10, 20, 30, 40);
  int sets = 0;
  ui_color_spot spot{{100, 50},
                     [this] { return enabled; },
                     [this] { return value; },
                     [this](lib::color c) {
                       value = c;
                       ++sets;
                     }};
  test::control_harness h{&spot};
  std::vector<lib::color> asked;
  // Installs a dialog that records the colour it is offered, then accepts with chosen or cancels.
  // The record is cleared too, so asked holds only what came after the latest call.
  void answer(bool ok, lib::color chosen) {
    asked.clear();
    ui::install_color_dialog([this, ok, chosen](lib::color& c) {
      // Recorded before c is overwritten, so asked holds the incoming colour.
      asked.push_back(c);
      if (ok) c = chosen;
      return ok;
    });
  }
  // The installed dialog captures the fixture and would be left with a dangling pointer after it.
  void TearDown() override { ui::install_color_dialog({}); }
};

TEST_F(spot_fixture, a_left_click_opens_the_dialog_and_a_cancel_changes_nothing) {
  answer(false, {});
  h.click(0, {100, 50});
  // The dialog is given the real alpha of 40, not the opaque colour that paint shows.
  EXPECT_EQ(asked, (std::vector<lib::color>{rgb(10, 20, 30, 40)}));
  EXPECT_EQ(sets, 0);
  answer(true, rgb(1, 2, 3, 40));
  h.click(1, {100, 50});
  // A right click does not open the dialog; answer had just emptied the record.
  EXPECT_TRUE(asked.empty());
  h.click(0, {108, 58});  // the last pixel of {92, 42, 109, 59}
  EXPECT_EQ(value, rgb(1, 2, 3, 40));
  h.click(0, {109, 50});
  // Still the one entry from the click at (108, 58): x 109 is just past the box.
  EXPECT_EQ(asked.size(), 1u);
  ui::install_color_dialog({});
  h.click(0, {100, 50});  // no dialog: cancelled
  EXPECT_EQ(sets, 1);
  enabled = false;
  EXPECT_EQ(spot.hit_test({100, 50}, {0, 0}, {200, 100}), nullptr);
  EXPECT_EQ(spot.tooltip({100, 50}), u"panel.color_spot_hint");
}

TEST_F(spot_fixture, the_swatch_is_the_opaque_colour_through_the_mask) {
  // A 15 pixel mask in the 17 pixel box leaves one pixel on each side for the frame.
  img::image mask("L", 8, 15, 15);
  std::fill(mask.planes[0].begin(), mask.planes[0].end(), std::uint8_t{255});
  test::load_pictures({{"color_spot.tga", mask}});

  auto canvas = test::blank_canvas(200, 100);
  spot.paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 92, 42), ui::palette::frame);
  EXPECT_EQ(test::pixel(canvas, 93, 43), rgb(10, 20, 30, 255));  // the mask from 100 - 7
  // The span kernels may round the last columns of a row one lower.
  EXPECT_NEAR(test::pixel(canvas, 107, 57).b, 30, 1);
  enabled = false;
  canvas = test::blank_canvas(200, 100);
  spot.paint(canvas, {0, 0});
  EXPECT_EQ(test::pixel(canvas, 92, 42), ui::palette::dim);
  // When disabled the swatch is left out and only the dim frame remains.
  EXPECT_EQ(test::pixel(canvas, 100, 50), (lib::color{0, 0, 0, 0}));
}

}  // namespace

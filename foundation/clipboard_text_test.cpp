/*
 * Checks that clipboard text converts to colours and numbers, and that a colour goes back out as
 * text. The table tests put one UTF-16 text at a time on the clipboard and hold the converting
 * call and the yes-or-no call to the same answer. The clipboard is state shared by the tests, so
 * each one sets or clears it before asking.
 */
#include "foundation/clipboard_text.h"

#include <gtest/gtest.h>

#include "platform/clipboard.h"

namespace {

using vkr::platform::set_clipboard_wide_text;

TEST(clipboard_text, colours) {
  const struct {
    std::u16string text;
    bool is_color;
  } cases[] = {
      {u"12 34 56", true},   {u"  12   34\t56  and more", true},
      {u"12,34,56", false},  {u"12 34", false},
      {u"12 34 256", false}, {u"-1 34 56", false},
      {u"+12 34 56", true},  {u"", false},
      {u"x 1 2 3", false},   {u"12 34 56\u00e9", true},
  };
  for (const auto& c : cases) {
    set_clipboard_wide_text(c.text);
    // No start value equals the expected one, so a missing store shows; refused text must leave a
    // at 1 and b at 4.
    lib::color color{1, 2, 3, 4};
    EXPECT_EQ(clipboard_get_color(color), c.is_color);
    EXPECT_EQ(clipboard_has_color(), c.is_color);
    if (c.is_color) {
      EXPECT_EQ(color.a, 255);
      EXPECT_EQ(color.r, 12);
      EXPECT_EQ(color.g, 34);
      EXPECT_EQ(color.b, 56);
    } else {
      EXPECT_EQ(color.a, 1);  // left unchanged
      EXPECT_EQ(color.b, 4);
    }
  }
}

TEST(clipboard_text, copying_a_colour_drops_its_alpha) {
  lib::color c{};
  c.a = 10;
  c.r = 1;
  c.g = 2;
  c.b = 3;
  clipboard_set_color(c);
  std::u16string text;
  ASSERT_TRUE(vkr::platform::get_clipboard_text(text));
  EXPECT_EQ(text, u"1 2 3");
  lib::color back{};
  ASSERT_TRUE(clipboard_get_color(back));
  EXPECT_EQ(back.a, 255);
}

TEST(clipboard_text, numbers) {
  const struct {
    std::u16string text;
    bool is_number;
    double value;
  } cases[] = {
      {u" 3.5", true, 3.5}, {u"3.5 ", true, 3.5}, {u"3.5x", false, 3.5},   {u"", true, 0},
      {u"  \t", true, 0},   {u"1e3", true, 1000}, {u"-2.25", true, -2.25}, {u"+4", true, 4},
      {u"abc", false, 0},   {u"+-4", false, 0},
  };
  for (const auto& c : cases) {
    set_clipboard_wide_text(c.text);
    // No case expects -99, so the 0 for blank text and the 3.5 for the refused 3.5x must have been
    // stored.
    double v = -99;
    EXPECT_EQ(clipboard_get_number(v), c.is_number);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(clipboard_has_number(), c.is_number);
  }
}

TEST(clipboard_text, an_empty_clipboard_is_neither) {
  // Cleared is not the same as holding empty text, which the table above counts as the number 0.
  vkr::platform::clear_clipboard();
  double v = -99;
  EXPECT_FALSE(clipboard_get_number(v));
  EXPECT_EQ(v, -99);  // nothing stored without text
  EXPECT_FALSE(clipboard_has_color());
}

}  // namespace

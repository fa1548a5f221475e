#include "commands/list_text.h"

#include <gtest/gtest.h>

namespace {

using items = std::vector<std::string>;

TEST(list_text, parse_table) {
  const struct {
    const char* text;
    items expected;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b,{c,d}", {"a", "b", "c,d"}},
      {"{}", {""}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      {"{a,{b,c},d}", {"a,{b,c},d"}},
      // "}}" does not close: only a "}" before "," or the end does.
      {"{a,{b,c}},x", {"{a,{b,c}},x"}},
      {"{a", {"{a"}},
      {"x,{a,b", {"x", "{a,b"}},
      {"{a}b,c", {"{a}b,c"}},
      {"{a},b", {"a", "b"}},
      {"{},{}", {"", ""}},
      {"{x},", {"x", ""}},
      {"a}b,c{", {"a}b", "c{"}},
      {"{{a}}", {"{a}"}},
  };
  for (const auto& c : cases) {
    items out{"stale"};
    EXPECT_TRUE(vkr::parse_brace_list(c.text, out));
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(list_text, format_and_round_trip) {
  const struct {
    items list;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"a", "", "x,y"}, "a,{},{x,y}"},
      {{""}, "{}"},
      {{"", ""}, "{},{}"},
      {{"a,{b,c},d"}, "{a,{b,c},d}"},
      {{"p,q", "b"}, "{p,q},b"},
      {{"}"}, "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vkr::format_list(c.list), c.text);
    items back;
    vkr::parse_brace_list(vkr::format_list(c.list), back);
    EXPECT_EQ(back, c.list) << c.text;
  }
  EXPECT_EQ(vkr::quote_list_item(""), "{}");
  EXPECT_EQ(vkr::quote_list_item("a,b"), "{a,b}");
  EXPECT_EQ(vkr::quote_list_item("{x"), "{x");

  // An item that opens with "{" and holds no "," is written as it is, so it does not
  // come back as two items.
  items back;
  vkr::parse_brace_list(vkr::format_list({"{x", "y"}), back);
  EXPECT_EQ(back, items{"{x,y"});
}

}  // namespace

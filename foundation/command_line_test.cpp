#include "foundation/command_line.h"

#include <gtest/gtest.h>

namespace {

using args = std::vector<std::string>;

TEST(split_command_line, quoting_and_backslash_rules) {
  const struct {
    const char* text;
    args expected;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {"a \"\" b", {"a", "", "b"}},
      {"a \"\"", {"a"}},
      {"a \"", {"a", ""}},
      {"\"x y\"z w", {"x yz", "w"}},
      {"\"tab\there\"", {"tab\there"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"C:\\dir\\\\x end\\\\", {"C:\\dir\\\\x", "end\\\\"}},
      {"\"a\"\"b\" c", {"ab", "c"}},
      {"\"a \"\" b\"", {"a  b"}},
      {"prog --x=\"1 2\"", {"prog", "--x=1 2"}},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x83x", {"\xc3\xa9t\xc3\xa9", "\xe2\x80\x83x"}},
      {"\\\"", {"\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.expected) << c.text;
}

}  // namespace

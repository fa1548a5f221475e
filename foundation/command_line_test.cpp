/*
 * Checks the splitter on hand-written cases, the joiner on expected lines, and last the two
 * together on random arguments. A joined line is right only if it splits back into the same list,
 * so both joiner tests end in split_command_line. A change to the quoting rules in one function
 * has to be matched in the other.
 */
#include "foundation/command_line.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using args = std::vector<std::string>;

TEST(split_command_line, quoting_and_backslash_rules) {
  // Three backslashes before a quote give one backslash and a literal quote; two give one
  // backslash and a quote that groups. At the very end, an empty pair of quotes yields no
  // argument, but a single unclosed quote yields an empty one.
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

TEST(join_command_line, quotes_only_what_needs_it) {
  // In the case with end and x, the space forces quotes; the last backslash is then doubled so
  // that the closing quote still closes, while the inner one stays single.
  const struct {
    args arguments;
    const char* line;
  } cases[] = {
      {{}, ""},
      {{"prog", "a.exr", "--play"}, "prog a.exr --play"},
      {{"C:\\dir\\", "x"}, "C:\\dir\\ x"},
      {{"two words"}, "\"two words\""},
      {{"a", ""}, "a \"\" "},
      {{"", "b"}, "\"\" b"},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"end\\ x\\"}, "\"end\\ x\\\\\""},
      {{"line\nfeed"}, "\"line\nfeed\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_command_line(c.arguments), c.line);
    EXPECT_EQ(split_command_line(c.line), c.arguments) << c.line;
  }
}

// Every list of arguments, of the bytes the two rules care about, splits back unchanged.
TEST(join_command_line, round_trip_through_the_splitter) {
  static constexpr const char* pieces[] = {"a", " ", "\t", "\n", "\\", "\"", "\xc3\xa9", "\r"};
  std::mt19937 random(36);
  // The lower bounds of 0 let empty lists and empty arguments occur; 7 is the last index of pieces
  // and must follow its size.
  std::uniform_int_distribution<int> count(0, 5), length(0, 6), piece(0, 7);
  for (int round = 0; round < 5000; ++round) {
    args arguments(static_cast<std::size_t>(count(random)));
    for (std::string& a : arguments)
      for (int n = length(random); n > 0; --n) a += pieces[piece(random)];
    const std::string line = join_command_line(arguments);
    ASSERT_EQ(split_command_line(line.c_str()), arguments) << line;
  }
}

}  // namespace

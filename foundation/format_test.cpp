/*
 * Checks the formatter through its public format functions, comparing whole result strings. The
 * first test runs a table of narrow texts against one fixed pair of arguments and covers both
 * expansion and the bracketed error texts. The second goes through the option grammar on numbers,
 * and the third covers UTF-16 strings, several arguments at once and the narrow overload with a
 * literal argument.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

namespace {

struct narrow_case {
  const char* format;
  std::string expected;
};

// Every case gets "abc" as argument 1 and 7 as argument 2, so index 3 and above, and 0, must be
// reported missing.
TEST(format, expands_placeholders_and_reports_faults_inside_the_text) {
  const narrow_case cases[] = {
      {"", ""},
      {"no braces here }", "no braces here }"},
      {"{1}/{2}", "abc/7"},
      {"{2} before {1}", "7 before abc"},
      {"{1}{1}", "abcabc"},
      {"{{1} stays", "{{1} stays"},
      {"x {{ then {2}", "x {{ then 7"},
      {"tail {", "tail [error: parse error at '{']"},
      {"a {1 {2} rest", "a [error: argument '1 {2' missing] rest"},
      {"open {1:05", "open [error: parse error at '{1:05']"},
      {"{}", "[error: argument '' missing]"},
      {"{0}.", "[error: argument '0' missing]."},
      {"{3:d} then {1}", "[error: argument '3' missing] then abc"},
      {"{+1}", "[error: argument '+1' missing]"},
      {"{ 1}", "[error: argument ' 1' missing]"},
      {"{01}", "abc"},
      {"{1:}", "abc"},
      {"[{1:-6}]", "[abc   ]"},
      {"[{1:6}]", "[   abc]"},
      {"{1:x}", "abc"},
      {"{2:05}", "00007"},
      {"{2:#x}", "0x7"},
      {"{2:-4}|", "7   |"},
      {"{2:o}", "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib::format(c.format, std::string("abc"), 7), c.expected) << c.format;
}

TEST(format, option_grammar_on_numbers) {
  struct num_case {
    const char16_t* format;
    std::u16string expected;
  };
  // All run on -5. In the last one only the width counts, because precision and 'f' do not affect
  // integers: six spaces and two characters.
  const num_case ints[] = {
      {u"{1:05}", u"000-5"}, {u"{1:+d}", u"-5"},         {u"{1:-5}|", u"-5   |"},
      {u"{1}", u"-5"},       {u"{1:8.3f}", u"      -5"},
  };
  for (const auto& c : ints) EXPECT_EQ(lib::format(c.format, -5), c.expected);

  EXPECT_EQ(lib::format(u"{1:+d}", 5), u"+5");
  // The uppercase flag changes the prefix as well as the digits.
  EXPECT_EQ(lib::format(u"{1:#X}", 255), u"0XFF");
  EXPECT_EQ(lib::format(u"{1:X}", 255), u"FF");
  EXPECT_EQ(lib::format(u"{1:#o}", 8), u"010");
  EXPECT_EQ(lib::format(u"{1:.2f}", 3.14159), u"3.14");
  // The default precision of 6 counts significant digits here, not decimals.
  EXPECT_EQ(lib::format(u"{1}", 3.14159265), u"3.14159");
  EXPECT_EQ(lib::format(u"{1:e}", 1500.0), u"1.500000e+03");
  EXPECT_EQ(lib::format(u"{1:.1E}", 1500.0), u"1.5E+03");
  EXPECT_EQ(lib::format(u"{1:#.0f}", 2.0), u"2.");
  EXPECT_EQ(lib::format(u"{1:f}", 7), u"7");   // letters only select stream modes
  EXPECT_EQ(lib::format(u"{1:q5}", 7), u"7");  // reading stops at an unknown character
  // Above the signed 32-bit maximum of 2147483647, so the value has to stay unsigned on its way to
  // the stream.
  EXPECT_EQ(lib::format(u"{1}", std::uint32_t{4000000000u}), u"4000000000");
  EXPECT_EQ(lib::format(u"{1} {2} {3}", std::uint8_t{65}, std::uint8_t{0}, std::uint8_t{255}),
            u"65 0 255");
}

TEST(format, wide_strings_and_overloads) {
  // Two UTF-16 units padded to 6 leave four spaces.
  EXPECT_EQ(lib::format(u"[{1:-6}]", std::u16string(u"\u00e9t")), u"[\u00e9t    ]");
  EXPECT_EQ(lib::format(u"{1}: {2}x{3} at {4},{5}", std::u16string(u"clip"), 1920, 1080, 0, -2),
            u"clip: 1920x1080 at 0,-2");
  // 1.25 is exact in binary, so it is a true tie and rounds to the even digit, 1.2.
  EXPECT_EQ(lib::format(u"{1:.1f}/{2:.1f} #{3}", 1.25, 2.5, 3), u"1.2/2.5 #3");
  EXPECT_EQ(lib::format(u"{6}", 1, 2, 3, 4, 5), u"[error: argument '6' missing]");
  EXPECT_EQ(lib::format(u"plain"), u"plain");
  EXPECT_EQ(lib::format("{1} {2}", "name", 3), "name 3");
}

}  // namespace

/*
 * Checks the text conversions, the wildcard matcher and lib::lerp_color against fixed expected
 * values. Most tests walk a small table of inputs and wanted results in one loop, and a failed
 * EXPECT lets the remaining rows run. Two tests also send a text through a conversion and its
 * inverse and expect it back unchanged. The tests share no data, so they can run in any order.
 * Bytes outside ASCII are written as escapes, which keeps the expectations independent of the
 * encoding of the source file.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include "foundation/color.h"

namespace {

TEST(text, utf16_to_utf8_encodes_pairs_and_lone_surrogates) {
  // The last two rows cover a high half with nothing after it and a low half before "x", which
  // must not be swallowed as a partner.
  struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"a", "a"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xed\xa0\xbd"},  // lone high at the end
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xed\xb0\x80x"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(text, utf8_to_utf16_decodes_valid_text_and_replaces_malformed_sequences) {
  const std::u16string bad(1, char16_t(0xFFFD));
  // The literal after "\xe9" is split because a hex escape takes every hex digit that follows,
  // "ab" included. C0 AF gives two replacements because C0 cannot start a sequence; E0 can, so E0
  // 80 AE gives one.
  struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"plain/path.exr", u"plain/path.exr"},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"ab\xe2\x82", u"ab"},  // cut short at the end: dropped
      {"\xe9"
       "ab",
       bad + u"ab"},              // Latin-1 byte: no longer eats "ab"
      {"\xc0\xaf", bad + bad},    // overlong "/"
      {"\xe0\x80\xae", bad},      // overlong "."
      {"\xf0\x80\x80\xaf", bad},  // overlong "/"
      {"\xed\xa0\x80", bad},      // encoded surrogate
      {"\xf4\x90\x80\x80", bad},  // above U+10FFFF
      {"\x80x", bad + u"x"},      // stray continuation byte
      {"\xff", bad},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
  // One character for each UTF-8 length from one to four bytes.
  const std::u16string round = u"x\u00e9\u20ac\U0001F600";
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(round)), round);
}

TEST(text, widen_and_lower_work_byte_by_byte) {
  EXPECT_EQ(widen_string("rb\xe9"), (std::u16string{u'r', u'b', char16_t(0xE9)}));
  // Relies on the global locale still being "C": the bytes C3 89 must then stay as they are.
  EXPECT_EQ(to_lower("A.EXR \xc3\x89"), "a.exr \xc3\x89");
}

TEST(text, xml_escape_and_unescape) {
  EXPECT_EQ(xml_escape("a<b>&\"'\n c\xc3\xa9"), "a&lt;b&gt;&amp;&quot;&apos;&#10;&#32;c\xc3\xa9");
  struct {
    std::string in, out;
  } cases[] = {
      {"&#10;", "\n"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&nbsp;x", "&nbsp;x"},  // unknown entity stays
      {"&#65", "&#65"},        // no semicolon: copied
      {"&#321;", "A"},         // low eight bits of 321
      {"&#x41;z", "z"},        // no decimal digits: consumed, nothing made
      {"&", "&"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
  std::string all;
  // The counter is an int because an 8-bit one could never reach 256. Byte 0 is not part of this
  // round trip.
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(xml_unescape(xml_escape(all)), all);
}

TEST(text, base64_decode_skips_padding_and_breaks) {
  EXPECT_EQ(base64_decode("dXNlcjpwYXNz"), "user:pass");
  EXPECT_EQ(base64_decode("dXNl\r\ncjpw\nYXNzMQ=="), "user:pass1");
  EXPECT_EQ(base64_decode("YWI"), "ab");  // length not a multiple of four
  // The explicit length 9 keeps the zero byte and what follows it in the string; decoding must
  // stop there and yield "abc" once.
  EXPECT_EQ(base64_decode(std::string("YWJj\0YWJj", 9)), "abc");
}

TEST(text, wildcard_match_cases) {
  // Brackets are plain characters here. The last row would take very long if every split between
  // its stars were tried.
  struct {
    std::u16string text, pattern;
    bool match;
  } cases[] = {
      {u"", u"*", true},
      {u"", u"?", false},
      {u"A.EXR", u"*.exr", true},
      {u"a.exr", u"*.ex", false},
      {u"abc", u"a?c", true},
      {u"abc", u"a*b*c*", true},
      {u"ab", u"a*b*c", false},
      {u"[1].exr", u"[1]*", true},
      {u"\u00c9", u"\u00e9", false},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"*a*a*a*a*a*a*a*a*a*a*a*b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.text, c.pattern), c.match);
}

TEST(text, lerp_color_rounds_halves_away_from_zero) {
  // The fields are in the order a, r, g, b. At 0.5 they come to 127.5, 0.5, 15 and 127.5, so three
  // of the four show the rounding.
  const lib::color a{0, 0, 10, 255}, b{255, 1, 20, 0};
  EXPECT_EQ(lib::lerp_color(a, b, 0.0), a);
  EXPECT_EQ(lib::lerp_color(a, b, 1.0), b);
  EXPECT_EQ(lib::lerp_color(a, b, 0.5), (lib::color{128, 1, 15, 128}));
  EXPECT_STREQ(lib::from_string_failed().what(), "from_string_failed");
}

}  // namespace

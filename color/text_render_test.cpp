// Line breaking, measuring and drawing through a fixed-advance font engine, then one rendered
// text through the system's fonts against an expected coverage picture.
#include "color/text_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "color/fake_font.h"

namespace {

using u8 = std::uint8_t;

const lib::color white{255, 255, 255, 255};
const lib::color none{0, 0, 0, 0};

struct box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; x1 < 0 when empty
  bool operator==(const box&) const = default;
};

// Where plane 0 holds anything, within rows [top, bottom).
box ink(const img::image& im, int top = 0, int bottom = 1 << 30) {
  box b;
  for (int y = std::max(top, 0); y < std::min(bottom, im.height); ++y)
    for (int x = 0; x < im.width; ++x)
      if (im.planes[0][y * im.width + x]) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

TEST(break_line, words_long_words_and_line_feeds) {
  test::fixed_font f;
  struct row {
    const char16_t* text;
    std::size_t start;
    std::int32_t max;
    text::line_break expected;
  };
  // Every character is 10 pixels wide.
  const row rows[] = {
      {u"a b c", 0, 25, {2, 10, 1, false}},  // "a b" is 30: wraps after "a"
      {u"a b c", 2, 25, {4, 10, 3, false}},
      {u"ab cd", 0, 50, {5, 50, 5, false}},         // exactly the width fits
      {u"abcdef gh", 0, 30, {7, 60, 6, false}},     // a long word alone, at full width
      {u"abcdef  \ncd", 0, 30, {9, 60, 6, false}},  // ... taking its spaces and line feed
      {u"abcdef\n\ncd", 0, 30, {7, 60, 6, false}},  // ... but only one line feed
      {u"ab\ncd", 0, 1000, {3, 20, 2, false}},      // the hard break
      {u"ab \n", 0, 1000, {4, 20, 2, false}},
      {u"\n", 0, 1000, {1, 0, 0, false}},     // an empty line
      {u"  ab", 0, 1000, {4, 40, 4, false}},  // leading spaces count
      {u"ab\t cd", 0, 1000, {6, 60, 6, false}},
      {u"ab\x00a0"
       u"cd ef",
       0,
       55,
       {6, 50, 5, false}},                 // no break at a no-break space
      {u"   ", 0, 1000, {3, 0, 0, true}},  // the final empty remainder
      {u"ab", 2, 1000, {2, 0, 2, true}},
      {u"ab cd", 0, -5, {3, 20, 2, false}},  // no width at all: a word a line
  };
  for (const auto& r : rows) {
    const text::line_break b = text::break_line(f, r.text, r.start, r.max);
    EXPECT_EQ(b.next, r.expected.next) << std::u16string_view(r.text).size() << " " << r.max;
    EXPECT_EQ(b.width, r.expected.width) << r.expected.next;
    EXPECT_EQ(b.end, r.expected.end) << r.expected.next;
    EXPECT_EQ(b.remainder, r.expected.remainder) << r.expected.next;
  }
}

TEST(measure_text, counts_every_line_and_the_widest) {
  test::fixed_fonts fonts;
  const text::font f;
  struct row {
    const char16_t* text;
    std::int32_t wrap;
    text::extent expected;
  };
  const row rows[] = {
      {u"", 100, {0, 0}},       {u"a b c", 25, {10, 60}}, {u"aaaa bb", 50, {40, 40}},
      {u"ab\ncd", 0, {20, 40}},  // no wrap width still counts both lines
      {u"a\n", 0, {10, 20}},     // nothing after the last line feed
      {u"a\n\n", 0, {10, 40}},   // an empty line counts
      {u"  ", 0, {0, 0}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(text::measure_text(r.text, r.wrap, f), r.expected)
        << std::u16string_view(r.text).size() << " " << r.wrap;
  // Wrap widths of 0 and above the widest line break at 4096 pixels.
  const std::u16string two_words = std::u16string(300, u'a') + u" " + std::u16string(300, u'b');
  EXPECT_EQ(text::measure_text(two_words, 0, f), (text::extent{3000, 40}));
  EXPECT_EQ(text::measure_text(two_words, 5000, f), (text::extent{3000, 40}));
}

TEST(measure_text, styles_open_their_fonts) {
  test::fixed_fonts fonts;
  text::register_text_style("test.measure", "Some Face", 30, true);
  text::measure_styled_text(u"x", 0, "test.measure");
  ASSERT_EQ(fonts.engine->opened.size(), 1u);
  const auto& r = fonts.engine->opened[0];
  EXPECT_EQ(r.face, "Some Face");
  EXPECT_EQ(r.height, -30);
  EXPECT_TRUE(r.bold);
  EXPECT_FALSE(r.italic);
  EXPECT_TRUE(r.antialiased);
}

img::image black(int w, int h) { return img::image("BGRA", 8, w, h); }

TEST(draw_text, aligns_the_block_and_each_line_within_it) {
  test::fixed_fonts fonts;
  const text::font f;
  // "aaaa" and "bb" make a block of 40 x 40 placed against (50, 30); a glyph's ink is columns
  // 2-7 and rows 4-15 of its 10 x 20 cell.
  struct row {
    int align_x, align_y;
    box first, second;
  };
  const row rows[] = {
      {0, 0, {52, 34, 87, 45}, {52, 54, 67, 65}},
      {1, 1, {32, 14, 67, 25}, {42, 34, 57, 45}},
      {2, 2, {12, -6, 47, 5}, {32, 14, 47, 25}},
      {7, 7, {52, 34, 87, 45}, {52, 54, 67, 65}},  // unknown alignments count as 0
  };
  for (const auto& r : rows) {
    img::image im = black(120, 90);
    text::draw_text(u"aaaa\nbb", 100, f, im, {50, 30}, white, r.align_x, r.align_y, none, none);
    box first = r.first, second = r.second;
    first.y0 = std::max(first.y0, 0);
    EXPECT_EQ(ink(im, r.first.y0, r.first.y1 + 1), first) << r.align_x;
    EXPECT_EQ(ink(im, r.second.y0, r.second.y1 + 1), second) << r.align_x;
  }
}

TEST(draw_text, without_a_wrap_width_only_the_first_line) {
  test::fixed_fonts fonts;
  img::image im = black(100, 60);
  text::draw_text(u"ab\ncd", 0, text::font{}, im, {0, 0}, white, 0, 0, none, none);
  EXPECT_EQ(fonts.engine->drawn, std::vector<std::u16string>{u"ab"});
  EXPECT_EQ(ink(im), (box{2, 4, 17, 15}));
  // With one, every line, and empty lines only move down.
  fonts.engine->drawn.clear();
  text::draw_text(u"ab\n\n  cd e", 45, text::font{}, im, {0, 0}, white, 0, 0, none, none);
  EXPECT_EQ(fonts.engine->drawn, (std::vector<std::u16string>{u"ab", u"  cd", u"e"}));
}

TEST(draw_text, wide_wrap_widths_draw_the_lines_that_centring_measured) {
  test::fixed_fonts fonts;
  const std::u16string two_words = std::u16string(300, u'a') + u" " + std::u16string(300, u'b');
  img::image im = black(3100, 50);
  text::draw_text(two_words, 5000, text::font{}, im, {1550, 25}, white, 1, 1, none, none);
  ASSERT_EQ(fonts.engine->drawn.size(), 2u);
  EXPECT_EQ(ink(im, 0, 25), (box{52, 9, 3047, 20}));
  EXPECT_EQ(ink(im, 25, 50), (box{52, 29, 3047, 40}));
}

TEST(draw_text, outline_and_shadow_only_when_their_alpha_is_not_zero) {
  test::fixed_fonts fonts;
  const lib::color red{255, 255, 0, 0}, blue{255, 0, 0, 255};
  const lib::color red_off{0, 255, 0, 0}, blue_off{0, 0, 0, 255};
  // One glyph at (20, 20): ink columns 22-27, rows 24-35. Probes: inside the ink, one pixel
  // below-right and above-left of it, and two pixels below-right.
  const math::point2<int> inside{25, 30}, past1{28, 36}, before1{21, 23}, past2{29, 37};
  struct row {
    lib::color outline, shadow;
    lib::color at_past1, at_before1, at_past2;
  };
  const lib::color nothing{0, 0, 0, 0};
  const row rows[] = {
      {red_off, blue_off, nothing, nothing, nothing},
      {red, blue_off, red, red, nothing},
      {red_off, blue, blue, nothing, nothing},  // the shadow alone sits at (1, 1)
      {red, blue, red, red, blue},              // beside an outline it moves to (2, 2)
  };
  const auto colour_at = [](const img::image& im, math::point2<int> p) {
    const int i = p.y * im.width + p.x;
    return lib::color{im.planes[3][i], im.planes[2][i], im.planes[1][i], im.planes[0][i]};
  };
  for (const auto& r : rows) {
    img::image im = black(60, 60);
    text::draw_text(u"x", 0, text::font{}, im, {20, 20}, white, 0, 0, r.outline, r.shadow);
    EXPECT_EQ(colour_at(im, inside), white);
    EXPECT_EQ(colour_at(im, past1), r.at_past1) << int(r.outline.a) << int(r.shadow.a);
    EXPECT_EQ(colour_at(im, before1), r.at_before1) << int(r.outline.a) << int(r.shadow.a);
    EXPECT_EQ(colour_at(im, past2), r.at_past2) << int(r.outline.a) << int(r.shadow.a);
  }
}

TEST(draw_text, lines_off_the_canvas_are_not_rasterised) {
  test::fixed_fonts fonts;
  std::u16string many;
  for (int i = 0; i < 1000; ++i) many += u"line\n";
  img::image im = black(50, 50);
  text::draw_text(many, 45, text::font{}, im, {0, -100}, white, 0, 0, none, none);
  // Lines 0-3 lie more than two pixels above the canvas, 4-7 reach it, and the loop stops
  // below it.
  EXPECT_EQ(fonts.engine->drawn.size(), 4u);
  text::draw_text(u"far", 0, text::font{}, im, {-100000, 0}, white, 0, 0, none, none);
  EXPECT_EQ(fonts.engine->drawn.size(), 4u);
}

// "Hi" in DejaVu Sans at 12 pixels drawn at (1, 1), white on black, in sixteenths of full
// coverage. Hinting differs a little between FreeType versions, hence the tolerance below.
const char* const expected_hi[] = {
    "00000000000000000000",  //
    "00000000000000000000",  //
    "00000000000000000000",  //
    "00000000000000000000",  //
    "00d50005d00e30000000",  //
    "00d50005d00000000000",  //
    "00d50005d00e30000000",  //
    "00d50005d00e30000000",  //
    "00dfffffd00e30000000",  //
    "00d50005d00e30000000",  //
    "00d50005d00e30000000",  //
    "00d50005d00e30000000",  //
    "00d50005d00e30000000",  //
    "00000000000000000000",  //
    "00000000000000000000",  //
    "00000000000000000000",  //
};

TEST(draw_text, renders_real_glyphs_like_the_expected_picture) {
  const auto f = text::create_font("DejaVu Sans", 12, false, false, false);
  img::image im = black(20, 16);
  text::draw_text(u"Hi", 0, *f, im, {1, 1}, white, 0, 0, none, none);
  img::image expected = black(20, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      const char c = expected_hi[y][x];
      expected.planes[0][y * 20 + x] = static_cast<u8>((c <= '9' ? c - '0' : c - 'a' + 10) * 17);
    }
  // The ink lies where expected, give or take a pixel, and differs by at most a tenth of its
  // total.
  const box got = ink(im), want = ink(expected);
  EXPECT_NEAR(got.x0, want.x0, 1);
  EXPECT_NEAR(got.x1, want.x1, 1);
  EXPECT_NEAR(got.y0, want.y0, 1);
  EXPECT_NEAR(got.y1, want.y1, 1);
  long difference = 0, total = 0;
  for (int i = 0; i < 20 * 16; ++i) {
    difference += std::abs(im.planes[0][i] - expected.planes[0][i]);
    total += expected.planes[0][i];
  }
  EXPECT_LE(difference, total / 10) << difference << " " << total;
}

}  // namespace

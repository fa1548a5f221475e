// A text layer's attributes: their defaults, the anchor and box table, and the background
// and text drawn into the layer's picture.
#include "color/text_attr.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"

namespace {

TEST(text_attr, defaults_of_a_new_text_layer) {
  const text_attr a;
  EXPECT_EQ(a.align_x, 1);
  EXPECT_EQ(a.align_y, 1);
  EXPECT_EQ(a.font, "Arial");
  EXPECT_EQ(a.size, 18);
  EXPECT_FALSE(a.bold);
  EXPECT_FALSE(a.italic);
  EXPECT_EQ(a.color, (lib::color{255, 255, 255, 255}));
  EXPECT_EQ(a.outline_color, (lib::color{0, 0, 0, 0}));
  EXPECT_EQ(a.shadow_color, (lib::color{0, 0, 0, 0}));
  EXPECT_FALSE(a.back_enabled);
  EXPECT_EQ(a.back_color, (lib::color{128, 0, 0, 0}));
  EXPECT_FALSE(a.back_cover_layer);
}

TEST(text_attr, anchor_and_box_by_alignment) {
  // A picture of 100 x 41 and a box of 58 x 22.
  struct row {
    int align_x, align_y;
    math::point2<int> anchor;
    math::rect box;
  };
  const row rows[] = {
      {0, 0, {4, 1}, {0, 0, 58, 22}},    {1, 0, {50, 1}, {21, 0, 79, 22}},
      {2, 0, {96, 1}, {42, 0, 100, 22}}, {0, 1, {4, 20}, {0, 9, 58, 31}},
      {1, 1, {50, 20}, {21, 9, 79, 31}}, {2, 2, {96, 40}, {42, 19, 100, 41}},
      {-1, 5, {4, 1}, {0, 0, 58, 22}},  // anything else counts as left and top
  };
  for (const auto& r : rows) {
    text_attr a;
    a.align_x = r.align_x;
    a.align_y = r.align_y;
    EXPECT_EQ(text::place_layer_text(a, 100, 41, 58, 22), (text::layer_text_place{r.anchor, r.box}))
        << r.align_x << "," << r.align_y;
  }
  // Without a background the box is empty and sits at the anchor's side.
  text_attr a;
  EXPECT_EQ(text::place_layer_text(a, 101, 41, 0, 0).box, (math::rect{50, 20, 50, 20}));
}

// Rows of the picture's alpha plane as '#' (opaque), '+' (partly) and '.'.
std::string alpha_map(const img::image& im) {
  std::string s;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      const auto v = im.planes[3][y * im.width + x];
      s += v == 255 ? '#' : v ? '+' : '.';
    }
    s += '\n';
  }
  return s;
}

TEST(text_attr, draws_the_background_box_and_the_text) {
  test::fixed_fonts fonts;
  text_attr a;
  a.align_x = 2;
  a.align_y = 0;
  a.back_enabled = true;
  img::image picture("BGRA", 8, 40, 26);
  // "ab" wrapped at 32: 20 x 20, so a box of 28 x 22 at the right edge; the text is anchored
  // at (36, 1), right-aligned.
  text::draw_layer_text(picture, u"ab", a);
  EXPECT_EQ(fonts.engine->opened.at(0).face, "Arial");
  EXPECT_EQ(fonts.engine->opened.at(0).height, -18);
  EXPECT_TRUE(fonts.engine->opened.at(0).antialiased);
  const std::string box_row = std::string(12, '.') + std::string(28, '+') + "\n";
  const std::string ink_row = std::string(12, '.') + "++++++######++++######++++++\n";
  std::string expected;
  for (int y = 0; y < 26; ++y)
    expected += y >= 22 ? std::string(40, '.') + "\n" : y >= 5 && y < 17 ? ink_row : box_row;
  EXPECT_EQ(alpha_map(picture), expected);

  // Covering the layer: the whole picture; off: no background.
  a.back_cover_layer = true;
  img::image covered("BGRA", 8, 40, 26);
  text::draw_layer_text(covered, u"", a);
  EXPECT_EQ(alpha_map(covered), [] {
    std::string s;
    for (int y = 0; y < 26; ++y) s += std::string(40, '+') + "\n";
    return s;
  }());
  a.back_enabled = false;
  img::image bare("BGRA", 8, 40, 26);
  text::draw_layer_text(bare, u"", a);
  EXPECT_EQ(alpha_map(bare).find_first_not_of(".\n"), std::string::npos);
}

}  // namespace

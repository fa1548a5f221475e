// Drawing helpers: centred rectangles and bars, clipped bars, frames, rows from an image
// strip, shortened texts, and the tooltip box placed inside its bounds.
#include "shell/ui/drawing.h"

#include <gtest/gtest.h>

#include "color/fake_font.h"
#include "foundation/image_pack.h"
#include "foundation/memory_stream.h"

namespace {

using u8 = std::uint8_t;

// All planes start at zero, so a non-zero value found later was put there by the helper under
// test.
img::image blank(int w, int h) {
  img::image im("BGRAZ", 8, w, h);
  im.fill_bgraz(0, 0, 0, 0, 0);
  return im;
}

// Which pixels of plane 0 are set, row by row as '#' and '.'.
std::string touched(const img::image& im) {
  // Plane 0 is blue, so this only shows colours with some blue in them; the tests that use it draw
  // with such colours.
  std::string s;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) s += im.planes[0][y * im.width + x] ? '#' : '.';
    s += '\n';
  }
  return s;
}

constexpr lib::color white{255, 255, 255, 255};

// Covers both parities, a mix of them and the empty size. Width 4 and height 3 at (10, 10) are
// halved separately: columns 8 to 12, rows 9 to 12.
TEST(rect_from_center, even_sizes_lean_left_and_up) {
  const struct {
    int w, h;
    math::rect expected;
  } rows[] = {
      {4, 4, {8, 8, 12, 12}},   {5, 5, {8, 8, 13, 13}}, {1, 1, {10, 10, 11, 11}},
      {0, 0, {10, 10, 10, 10}}, {4, 3, {8, 9, 12, 12}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(rect_from_center({10, 10}, r.w, r.h), r.expected) << r.w << "x" << r.h;
}

TEST(bars, centred_and_clipped) {
  auto im = blank(6, 4);
  // Length 4 at column 3 covers columns 1 to 4. The vertical bar, length 3 at row 2, covers rows 1
  // to 3 of column 0, so row 1 reads as five pixels in a line.
  draw_horizontal_bar(im, {3, 1}, 4, white);
  draw_vertical_bar(im, {0, 2}, 3, white);
  EXPECT_EQ(touched(im), "......\n#####.\n#.....\n#.....\n");

  im = blank(6, 4);
  // The bar spans columns 0 to 5 and the clip leaves 2 and 3; the vertical one spans rows 0 to 3
  // and keeps only row 2.
  draw_horizontal_bar_clipped(im, {3, 1}, 6, white, {2, 0, 4, 4});
  draw_vertical_bar_clipped(im, {5, 2}, 4, white, {0, 2, 6, 3});
  EXPECT_EQ(touched(im), "......\n..##..\n.....#\n......\n");

  im = blank(6, 4);
  draw_horizontal_bar_clipped(im, {3, 1}, 4, white, {0, 2, 6, 4});  // above the clip
  draw_vertical_bar_clipped(im, {0, 2}, 4, white, {3, 0, 6, 4});    // left of it
  EXPECT_EQ(touched(im), "......\n......\n......\n......\n");
}

TEST(draw_frame, four_edges_one_pixel_inside) {
  auto im = blank(5, 4);
  // The far edges are exclusive, so the frame ends on column 3 and the canvas's fifth column stays
  // clear.
  draw_frame(im, {0, 0, 4, 4}, white);
  EXPECT_EQ(touched(im), "####.\n#..#.\n#..#.\n####.\n");
}

TEST(fill_rows_from_image, rows_follow_the_strip) {
  // Each plane and row gets its own value, so swapped colour planes or a wrong row would show in
  // the checks below.
  img::image strip("BGRA", 8, 1, 3);
  for (int i = 0; i < 3; ++i) {
    strip.planes[0][i] = static_cast<u8>(10 + i);
    strip.planes[1][i] = static_cast<u8>(20 + i);
    strip.planes[2][i] = static_cast<u8>(30 + i);
    strip.planes[3][i] = 255;
  }
  // The helper finds its strip by name, so the image has to pass through a written and loaded pack
  // first.
  io::memory_writer out;
  img::write_image_pack(out, {{"test_strip.tga", strip}});
  const auto bytes = out.bytes();
  io::memory_reader in(bytes.data(), bytes.data() + bytes.size());
  load_image_pack(in);

  auto im = blank(4, 6);
  fill_rows_from_image(im, {1, 1, 3, 2}, "test_strip.tga");  // the strip's height decides
  EXPECT_EQ(touched(im), "....\n.##.\n.##.\n.##.\n....\n....\n");
  // Index 2 * 4 + 1 is row 2, column 1. The rectangle starts at row 1, so this is strip row 1,
  // with blue 10 + 1 = 11.
  EXPECT_EQ(im.planes[0][2 * 4 + 1], 11);
  EXPECT_EQ(im.planes[1][2 * 4 + 1], 21);
  EXPECT_EQ(im.planes[2][2 * 4 + 1], 31);
  fill_rows_from_image(im, {0, 0, 4, 6}, "missing.tga");
  EXPECT_EQ(im.planes[0][0], 0);
}

TEST(fit_text, removes_a_third_from_the_middle_until_it_fits) {
  test::fixed_fonts fonts;  // 10 pixels a character
  const std::u16string text = u"abcdefghijklmnopqrstuvwxyz0123";
  // 30 characters measure exactly 300: the limit itself still fits.
  EXPECT_EQ(fit_text(text, "small", 300), text);
  // 300 is over 220, so the 10 characters from index 10 on give way to ".."; the 22 left measure
  // exactly 220.
  EXPECT_EQ(fit_text(text, "small", 220), u"abcdefghij..uvwxyz0123");
  // Four rounds at most, then it is drawn as it is.
  EXPECT_EQ(fit_text(text, "small", 0).size(), 12u);  // 30, 22, 17, 14, 12
}

TEST(tooltip_box, stays_inside_the_bounds) {
  const math::rect canvas{0, 0, 400, 300};
  const text::extent size{100, 20};
  // In the corner row both axes flip: x = min(396, 389) - 100 = 289 and y = min(297, 291) - 20 =
  // 271, and the margins of 4 and 3 then give the box's 285 and 268. In the last row the text
  // cannot fit, so the box starts at the left bound and runs past the right one.
  const struct {
    const char* what;
    math::point2<int> pointer;
    math::rect bounds;
    math::rect expected;
  } rows[] = {
      {"right of and below", {50, 50}, canvas, {64, 63, 172, 89}},
      {"10 from the right edge: left of the pointer", {390, 50}, canvas, {280, 63, 388, 89}},
      {"near the bottom: above", {50, 290}, canvas, {64, 263, 172, 289}},
      {"in a corner", {395, 295}, canvas, {285, 268, 393, 294}},
      {"bounds narrower than the text", {30, 30}, {20, 20, 60, 300}, {20, 43, 128, 69}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(tooltip_box(size, r.pointer, r.bounds), r.expected) << r.what;
}

TEST(draw_tooltip, draws_fill_frame_and_text_near_the_pointer) {
  test::fixed_fonts fonts;
  auto im = blank(200, 100);
  draw_tooltip(u"", im, {10, 10});
  EXPECT_EQ(touched(im).find('#'), std::string::npos);
  draw_tooltip(u"ab", im, {190, 10});
  // "ab" measures 20 by 20 in the test font. At pointer 190 the right side would need 232 of 200
  // columns, so the box goes left and ends at 188.
  const auto box = tooltip_box({20, 20}, {190, 10}, {0, 0, 200, 100});
  EXPECT_LT(box.x1, 190);
  // Puts the planes back into the colour's alpha, red, green, blue order.
  const auto at = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y * 200 + x);
    return lib::color{im.planes[3][i], im.planes[2][i], im.planes[1][i], im.planes[0][i]};
  };
  // Opposite corners belong to the frame, whose colour is opaque and so arrives unblended; the
  // pixel just left of the box must still be untouched.
  EXPECT_EQ(at(box.x0, box.y0), ui::palette::value);
  EXPECT_EQ(at(box.x1 - 1, box.y1 - 1), ui::palette::value);
  EXPECT_EQ(at(box.x0 - 1, box.y0), (lib::color{0, 0, 0, 0}));
  // The fill blends 153 of 255 over black; the text's blocks are in the value colour.
  EXPECT_EQ(at(box.x0 + 1, box.y0 + 1).a, 153);
  // 4 and 3 are the margins up to the text's origin; 3 and 8 more reach inside the first
  // character.
  EXPECT_EQ(at(box.x0 + 4 + 3, box.y0 + 3 + 8).b, ui::palette::value.b);
}

}  // namespace

// Rectangle fills at and past the canvas edges, by alpha, on small and pool-sized areas; masked
// paints placed by their centre, clipped, and walked along their spans.
#include "color/draw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using u8 = std::uint8_t;

img::image canvas(int w, int h, const char* letters = "BGRAZ") {
  img::image im(letters, 8, w, h);
  for (auto& p : im.planes) std::fill(p.begin(), p.end(), u8{100});
  return im;
}

// Which pixels of plane 0 differ from 100, row by row as '#' and '.'.
std::string touched(const img::image& im) {
  std::string s;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) s += im.planes[0][y * im.width + x] != 100 ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(fill_rect, clips_to_the_canvas_and_rejects_what_only_touches_it) {
  const lib::color red{255, 255, 0, 0};
  struct row {
    math::rect r;
    const char* expected;
  };
  const row rows[] = {
      {{4, 0, 6, 3}, "....\n....\n....\n"},    // x0 = width: touches the right edge only
      {{0, 3, 4, 5}, "....\n....\n....\n"},    // y0 = height
      {{-3, -3, 0, 2}, "....\n....\n....\n"},  // x1 = 0
      {{-2, 1, 2, 9}, "....\n##..\n##..\n"},   // x0 < 0 is drawn from column 0
      {{3, -5, 99, 1}, "...#\n....\n....\n"},  // cut on three sides
      {{2, 1, 2, 3}, "....\n....\n....\n"},    // empty
      {{3, 2, 1, 0}, "....\n....\n....\n"},    // inverted
      {{1, 1, 3, 2}, "....\n.##.\n....\n"},
  };
  for (const auto& r : rows) {
    img::image im = canvas(4, 3);
    ui::fill_rect(im, r.r, red);
    EXPECT_EQ(touched(im), r.expected) << r.r.x0 << "," << r.r.y0 << "," << r.r.x1 << "," << r.r.y1;
  }
}

TEST(fill_rect, blends_by_alpha_and_leaves_depth_alone) {
  struct row {
    lib::color c;
    u8 b, g, r, a;
  };
  // Destination 100 everywhere. Alpha 128: 100 * 127 / 255 = 49 plus 128 * c / 255.
  const row rows[] = {
      {{0, 255, 255, 255}, 100, 100, 100, 100},
      {{255, 10, 20, 30}, 30, 20, 10, 255},
      {{128, 255, 0, 200}, 49 + 100, 49, 49 + 128, 49 + 128},
  };
  for (const auto& r : rows) {
    img::image im = canvas(3, 2);
    ui::fill_rect(im, {0, 0, 3, 2}, r.c);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(im.planes[0][i], r.b, 1) << int(r.c.a);
      EXPECT_NEAR(im.planes[1][i], r.g, 1) << int(r.c.a);
      EXPECT_NEAR(im.planes[2][i], r.r, 1) << int(r.c.a);
      EXPECT_NEAR(im.planes[3][i], r.a, 1) << int(r.c.a);
      EXPECT_EQ(im.planes[4][i], 100);
    }
  }
}

TEST(fill_rect, pool_sized_areas_match_row_by_row_fills) {
  // 100 x 60 = 6000 pixels goes to the worker pool; the same rows one by one stay below it.
  const lib::color c{77, 1, 2, 3};
  img::image big = canvas(130, 70, "BGRA"), rows = big;
  ui::fill_rect(big, {-5, 3, 95, 63}, c);
  for (int y = 3; y < 63; ++y) ui::fill_rect(rows, {0, y, 95, y + 1}, c);
  EXPECT_EQ(big, rows);
}

TEST(fill_rect, three_channel_and_grey_canvases) {
  img::image bgr = canvas(2, 1, "BGR"), grey = canvas(2, 1, "Y");
  ui::fill_rect(bgr, {0, 0, 1, 1}, {255, 7, 8, 9});
  ui::fill_rect(grey, {1, 0, 2, 1}, {255, 7, 8, 9});
  EXPECT_EQ(bgr.planes[0][0], 9);
  EXPECT_EQ(bgr.planes[2][0], 7);
  EXPECT_EQ(bgr.planes[0][1], 100);
  EXPECT_EQ(grey.planes[0][1], 9);
}

img::image mask_3x2() {
  img::image m("A", 8, 3, 2);
  m.planes[0] = {255, 0, 255, 0, 255, 255};
  return m;
}

TEST(draw_mask, lands_by_its_centre_and_clips) {
  const img::mask_paint white{{255, 255, 255, 255}, 0};
  img::image m = mask_3x2();
  m.center = {1, 1};
  struct row {
    math::point2<int> at;
    std::optional<math::rect> clip;
    const char* expected;
  };
  const row rows[] = {
      {{2, 1}, std::nullopt, ".#.#.\n..##.\n.....\n"},
      {{0, 1}, std::nullopt, ".#...\n##...\n.....\n"},
      {{4, 3}, std::nullopt, ".....\n.....\n...#.\n"},
      {{2, 1}, math::rect{2, 0, 9, 1}, "...#.\n.....\n.....\n"},
      {{2, 1}, math::rect{-9, -9, 9, 9}, ".#.#.\n..##.\n.....\n"},
      {{9, 9}, std::nullopt, ".....\n.....\n.....\n"},
      {{2, 1}, math::rect{4, 0, 9, 9}, ".....\n.....\n.....\n"},
  };
  for (const auto& r : rows) {
    img::image im = canvas(5, 3);
    ui::draw_mask(im, m, r.at, white, r.clip);
    EXPECT_EQ(touched(im), r.expected) << r.at.x << "," << r.at.y;
  }
}

TEST(draw_mask, paints_by_coverage_times_alpha_and_only_inside_spans) {
  img::image m("A", 8, 4, 1);
  m.planes[0] = {255, 255, 255, 0};
  img::image im = canvas(4, 1, "BGRA");
  ui::draw_mask(im, m, {0, 0}, {{0, 255, 255, 255}, 0});  // alpha 0: nothing
  EXPECT_EQ(touched(im), "....\n");
  m.spans[0] = {{1, 2}};  // only column 1 may hold anything
  ui::draw_mask(im, m, {0, 0}, {{255, 0, 0, 200}, 0});
  EXPECT_EQ(touched(im), ".#..\n");
  EXPECT_NEAR(im.planes[0][1], 200, 1);  // the span kernels may differ by one
  EXPECT_EQ(im.planes[3][1], 255);
  // A mask plane that is absent paints nothing.
  ui::draw_mask(im, m, {0, 0}, {{255, 0, 0, 0}, 2});
  EXPECT_EQ(im.planes[0][0], 100);
}

}  // namespace

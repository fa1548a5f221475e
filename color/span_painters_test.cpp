// The interface painters' span operations against a per-pixel model, with runs that cross a
// group of eight, and runs or mask planes that do not fit the image.
#include "color/span_painters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "color/byte_arith_model.h"

namespace img {
namespace {

using u8 = std::uint8_t;

using arith = test::byte_arith;

// Checks the three span operations against a scalar model that works out one pixel at a time.
// model takes its image by value and returns the changed copy, so one random picture can feed both
// the painter and the model. Each test seeds its own generator, which makes a failure repeatable.
// Two further tests pin exact values and check that runs or mask planes that do not fit leave the
// picture alone.
enum class op { fill, multiply, paint };

// The image after one span operation, pixel by pixel.
image model(op o, const lib::color& c, const image& mask, int plane, size_t mask_start, image im,
            size_t start, size_t n) {
  const int comp[3] = {c.b, c.g, c.r};
  const int colour_planes = im.channels[1] ? 3 : 1;
  const bool alpha = im.channels[3] != 0;
  for (size_t i = 0; i < n; ++i) {
    // Tells the arithmetic whether the pixel lies in a full group of eight, counted from the start
    // of the run and not of the plane. For n = 17, pixels 0..15 do and 16 does not; for n = 7 none
    // does.
    const arith m{i < n / 8 * 8};
    const size_t x = start + i;
    const int mv = o == op::paint ? mask.planes[plane][mask_start + i] : 0;
    for (int p = 0; p < colour_planes; ++p) {
      int d = im.planes[p][x];
      switch (o) {
        case op::fill:
          if (c.a == 255)
            d = comp[p];
          else if (c.a)
            d = std::min(255, m.mul(255 - c.a, d) + c.a * comp[p] / 255);
          break;
        case op::multiply:
          // The colour's alpha plays no part here, so a colour of alpha 0 still multiplies.
          d = m.mul(comp[p], d);
          break;
        case op::paint:
          // At full alpha a zero component is modelled as a plain product with 255 - mv, not as a
          // lerp toward 0.
          if (c.a == 255)
            d = comp[p] == 0 ? m.mul(d, 255 - mv) : m.lerp(d, comp[p], mv);
          else if (c.a)
            d = m.lerp(d, comp[p], m.mul(c.a, mv));
          break;
      }
      im.planes[p][x] = static_cast<u8>(d);
    }
    if (!alpha || o == op::multiply || c.a == 0) continue;
    int A = im.planes[3][x];
    if (o == op::fill)
      A = c.a == 255 ? 255 : std::min(255, m.mul(255 - c.a, A) + c.a);
    else
      A = c.a == 255 ? std::min(255, mv + m.mul(A, 255 - mv)) : m.lerp(A, 255, m.mul(c.a, mv));
    im.planes[3][x] = static_cast<u8>(A);
  }
  return im;
}

image random_image(const std::string& letters, int w, std::mt19937& rng) {
  // Of these 336 values, 41 clamp to 0 and 41 to 255, so both ends of the byte range turn up
  // often.
  std::uniform_int_distribution<int> v(-40, 295);
  image im(letters, 8, w, 1);
  for (auto& plane : im.planes)
    for (auto& b : plane) b = static_cast<u8>(std::clamp(v(rng), 0, 255));
  return im;
}

TEST(span_painters, match_the_model) {
  std::mt19937 rng(2);
  // Components are in the order alpha, red, green, blue.
  const lib::color colours[] = {{255, 10, 200, 0}, {0, 10, 200, 90}, {128, 255, 0, 77},
                                {1, 3, 250, 128},  {254, 0, 0, 255}, {200, 0, 0, 0}};
  // Start and length. The furthest run ends at 40, and at 43 in the mask, which is read from
  // offset 3; both fit in 44 pixels.
  const size_t runs[][2] = {{0, 1}, {3, 7}, {0, 8}, {5, 9}, {2, 17}, {0, 40}};
  for (const std::string letters : {"BGRA", "BGR", "L"})
    for (const lib::color& c : colours)
      for (const auto& run : runs)
        for (op o : {op::fill, op::multiply, op::paint}) {
          const image mask = random_image("LA", 44, rng);
          const image before = random_image(letters, 44, rng);
          image im = before;
          switch (o) {
            case op::fill:
              fill_span(c, im, run[0], run[1]);
              break;
            case op::multiply:
              multiply_span(c, im, run[0], run[1]);
              break;
            case op::paint:
              paint_span_masked({c, 1}, mask, 3, im, run[0], run[1]);
              break;
          }
          // Whole planes are compared, so a write outside the run fails too.
          EXPECT_EQ(im.planes, model(o, c, mask, 1, 3, before, run[0], run[1]).planes)
              << letters << " op " << int(o) << " alpha " << int(c.a) << " run " << run[0] << "+"
              << run[1];
        }
}

TEST(span_painters, exact_fill_and_empty_coverage) {
  std::mt19937 rng(4);
  image im = random_image("BGRAZ", 20, rng);
  const image before = im;
  // Covers pixels 2..18; 1 and 19 are the neighbours checked below, and plane 4 is one that no
  // span operation writes.
  fill_span({255, 30, 20, 10}, im, 2, 17);
  for (int x = 2; x < 19; ++x) {
    EXPECT_EQ(im.planes[0][x], 10);
    EXPECT_EQ(im.planes[1][x], 20);
    EXPECT_EQ(im.planes[2][x], 30);
    EXPECT_EQ(im.planes[3][x], 255);
  }
  EXPECT_EQ(im.planes[0][1], before.planes[0][1]);
  EXPECT_EQ(im.planes[0][19], before.planes[0][19]);
  EXPECT_EQ(im.planes[4], before.planes[4]);

  // A mask of zeros paints nothing, whatever the colour.
  const image zeros("L", 8, 20, 1);
  for (const lib::color c :
       {lib::color{255, 9, 9, 9}, lib::color{255, 0, 0, 0}, lib::color{100, 200, 50, 0}}) {
    image painted = before;
    paint_span_masked({c, 0}, zeros, 0, painted, 0, 20);
    EXPECT_EQ(painted.planes, before.planes);
  }
}

TEST(span_painters, runs_and_mask_planes_that_do_not_fit_change_nothing) {
  std::mt19937 rng(6);
  const image before = random_image("BGRA", 20, rng);
  const image mask = random_image("L", 20, rng);
  const lib::color c{255, 1, 2, 3};
  image im = before;
  fill_span(c, im, 15, 6);
  fill_span(c, im, 21, 1);
  // start + n would wrap to 1 here and seem to fit.
  fill_span(c, im, SIZE_MAX, 2);
  multiply_span(c, im, 19, 2);
  paint_span_masked({c, 0}, mask, 15, im, 0, 6);  // past the mask
  paint_span_masked({c, 0}, mask, 0, im, 15, 6);  // past the image
  paint_span_masked({c, 1}, mask, 0, im, 0, 5);   // absent mask plane
  paint_span_masked({c, -1}, mask, 0, im, 0, 5);
  paint_span_masked({c, 8}, mask, 0, im, 0, 5);
  // One comparison serves all the calls, since none of them may change im.
  EXPECT_EQ(im.planes, before.planes);
}

}  // namespace
}  // namespace img

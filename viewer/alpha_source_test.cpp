// Alpha sources (ranges, modes, inverts, sizes) and the adjustment correction.
#include "viewer/alpha_source.h"

#include <gtest/gtest.h>

#include "viewer/compose_test_support.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;

TEST(range_tables, follow_the_smooth_curve_and_its_mirrors) {
  const auto& s = shadows_range_table;
  const auto& m = midtones_range_table;
  const auto& h = highlights_range_table;
  EXPECT_EQ(s[0], 255);
  EXPECT_EQ(s[50], 255);
  EXPECT_EQ(s[76], 131);
  EXPECT_EQ(s[77], 124);
  EXPECT_EQ(s[100], 1);
  EXPECT_EQ(s[101], 0);
  EXPECT_EQ(s[102], 0);
  EXPECT_EQ(s[255], 0);
  for (int i = 1; i < 256; ++i) EXPECT_LE(s[i], s[i - 1]) << i;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(h[i], s[255 - i]);
    EXPECT_EQ(m[i], 255 - h[i] - s[i]);
  }
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[255], 0);
  for (int i = 102; i <= 153; ++i) EXPECT_EQ(m[i], 255) << i;
}

// One-pixel layer picture "BGRA" whose own alpha (t) is the second operand.
struct mode_case {
  int mode;
  bool invert_alpha, invert_source;
  std::uint8_t expected;
};

TEST(apply_alpha_source, every_mode_with_the_inverts) {
  const img::image pic = test::picture("BGRA", 1, 1, {{1}, {2}, {3}, {100}});
  const img::image src = test::picture("BGRA", 1, 1, {{0}, {0}, {0}, {200}});
  // s = 200, t = 100; products divide by 255 and truncate.
  const mode_case cases[] = {
      {0, false, false, 200}, {0, true, false, 55},  {0, false, true, 55},  {0, true, true, 200},
      {1, false, false, 222}, {1, true, false, 33},  {1, false, true, 134}, {1, true, true, 121},
      {2, false, false, 78},  {2, true, false, 177}, {2, false, true, 21},  {2, true, true, 234},
  };
  for (const auto& c : cases) {
    track_info layer;
    layer.alpha_source_mode = c.mode;
    layer.invert_alpha = c.invert_alpha;
    layer.alpha_source_invert = c.invert_source;
    img::image out("BGRA", 8, 1, 1);
    apply_alpha_source(layer, pic, &src, false, {}, out);
    EXPECT_EQ(out.planes[3][0], c.expected)
        << "mode " << c.mode << " inv alpha " << c.invert_alpha << " inv src " << c.invert_source;
    EXPECT_EQ(out.planes[2][0], 3);
  }
}

TEST(apply_alpha_source, channel_fallbacks_on_grey_and_missing_planes) {
  const img::image grey = test::picture("L", 1, 1, {{77}});
  const img::image colour = test::picture("BGR", 1, 1, {{10}, {20}, {30}});
  struct channel_case {
    const img::image* source;
    const img::image* picture;
    int channel, mode, channel2;
    std::uint8_t expected;
  };
  const channel_case cases[] = {
      {&grey, &colour, 1, 0, 3, 77},    // green of a grey picture is its only plane
      {&grey, &colour, 7, 0, 3, 77},    // so is its luminance
      {&colour, &colour, 7, 0, 3, 21},  // (19 B + 183 G + 54 R) >> 8
      {&colour, &colour, 2, 2, 3, 30},  // no own alpha to multiply with: replace
      {&colour, &colour, 2, 2, 7, 2},   // own luminance 21 times 30 / 255
  };
  for (const auto& c : cases) {
    track_info layer;
    layer.alpha_source_channel = c.channel;
    layer.alpha_source_mode = c.mode;
    layer.alpha_source_channel2 = c.channel2;
    img::image out("BGRA", 8, 1, 1);
    apply_alpha_source(layer, *c.picture, c.source, false, {}, out);
    EXPECT_EQ(out.planes[3][0], c.expected) << c.channel << " " << c.mode << " " << c.channel2;
  }
}

TEST(apply_alpha_source, ranges_inverts_and_own_alpha) {
  const img::image pic = test::picture("BGRAZ", 1, 1, {{10}, {20}, {30}, {40}, {50}});
  const img::image src = test::picture("L", 1, 1, {{76}});
  track_info layer;
  layer.alpha_source_channel = 0;
  layer.alpha_source_range = 1;
  layer.invert_color = layer.invert_depth = true;
  img::image out("BGRAZ", 8, 1, 1);
  apply_alpha_source(layer, pic, &src, false, {}, out);
  EXPECT_EQ(out.planes[3][0], 131);
  EXPECT_EQ(out.planes[0][0], 245);
  EXPECT_EQ(out.planes[2][0], 225);
  EXPECT_EQ(out.planes[4][0], 205);
  // Without a source the own alpha is kept, inverted on request.
  layer.invert_alpha = true;
  apply_alpha_source(layer, pic, nullptr, false, {}, out);
  EXPECT_EQ(out.planes[3][0], 215);
}

TEST(apply_alpha_source, other_sizes_stretch_or_centre_and_crops_cut) {
  const img::image pic = test::picture("BGR", 4, 2, {{0}, {0}, {0}});
  const img::image src = test::picture("L", 2, 1, {{100, 200}});
  track_info layer;
  layer.alpha_source_channel = 0;
  img::image out("BGRA", 8, 4, 2);
  apply_alpha_source(layer, pic, &src, false, {}, out);
  // The source's centre (1, 0) lands on the middle (2, 1).
  EXPECT_EQ(test::row(out, 3, 0), (bytes{0, 0, 0, 0}));
  EXPECT_EQ(test::row(out, 3, 1), (bytes{0, 100, 200, 0}));
  layer.alpha_source_stretch = true;
  apply_alpha_source(layer, pic, &src, false, {}, out);
  EXPECT_EQ(test::row(out, 3, 0), (bytes{100, 100, 200, 200}));
  EXPECT_EQ(test::row(out, 3, 1), (bytes{100, 100, 200, 200}));
  // A crop of the source keeps only its left pixel (relative to the centre: x -1 .. 0).
  apply_alpha_source(layer, pic, &src, true, {-1, 0, 0, 1}, out);
  EXPECT_EQ(test::row(out, 3, 0), (bytes{100, 100, 0, 0}));
}

TEST(apply_adjustment_layer, corrects_only_what_lies_under_it) {
  img::image target = test::canvas(6, 2);
  target.fill_bgraz(100, 100, 100, 255, 0);
  const img::image mask = test::picture("BGR", 2, 2, {{0}, {0}, {0}});
  img::transfer t;
  prepare_adjustment_tables(t);
  // Invert colour over the 2 x 2 rectangle centred on (3, 1): columns 2 and 3.
  apply_adjustment_layer(target, mask, {3, 1}, 100, 2, 2, t, true, img::alpha_type::normal,
                         {0, 0, 6, 2});
  EXPECT_EQ(test::row(target, 0, 0), (bytes{100, 100, 155, 155, 100, 100}));
  EXPECT_EQ(test::row(target, 2, 1), (bytes{100, 100, 155, 155, 100, 100}));
  // Opacity 0 changes nothing; a clip cuts the rectangle.
  apply_adjustment_layer(target, mask, {3, 1}, 0, 2, 2, t, true, img::alpha_type::normal,
                         {0, 0, 6, 2});
  apply_adjustment_layer(target, mask, {3, 1}, 100, 2, 2, t, true, img::alpha_type::normal,
                         {3, 0, 6, 1});
  EXPECT_EQ(test::row(target, 0, 0), (bytes{100, 100, 155, 100, 100, 100}));
  EXPECT_EQ(test::row(target, 0, 1), (bytes{100, 100, 155, 155, 100, 100}));
  // A mask's alpha limits the correction to where it is set.
  img::image flat = test::canvas(4, 1);
  flat.fill_bgraz(100, 100, 100, 255, 0);
  const img::image masked = test::picture("BGRA", 4, 1, {{0}, {0}, {0}, {255, 0, 255, 0}});
  apply_adjustment_layer(flat, masked, {2, 0}, 100, 4, 1, t, true, img::alpha_type::normal,
                         {0, 0, 4, 1});
  // Blended back by the compositing engine, whose normal alpha weighs 255 as 255 / 256.
  EXPECT_EQ(test::row(flat, 1, 0), (bytes{154, 100, 154, 100}));
  // A correction table applies through the transfer.
  img::transfer gain;
  gain.set_gain(0, 200);
  gain.set_gain(1, 200);
  gain.set_gain(2, 200);
  gain.update();
  prepare_adjustment_tables(gain);
  img::image lit = test::canvas(2, 1);
  lit.fill_bgraz(60, 60, 60, 255, 0);
  apply_adjustment_layer(lit, mask, {1, 0}, 100, 2, 1, gain, false, img::alpha_type::normal,
                         {0, 0, 2, 1});
  EXPECT_GT(lit.planes[0][0], 60);
  EXPECT_EQ(lit.planes[0][0], gain.byte_table()[60]);
}

}  // namespace
}  // namespace vkr

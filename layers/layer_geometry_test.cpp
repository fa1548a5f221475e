// A layer's size and rectangle: scale, aspect, the cache's reduction undone, side-by-side
// stereo and the crop.
#include <gtest/gtest.h>

#include "layers/track_info.h"

namespace {

track_info sized(std::int32_t kind, std::int32_t w, std::int32_t h) {
  track_info l;
  l.kind = kind;
  l.width = w;
  l.height = h;
  return l;
}

void hold(track_info& l, std::int32_t w, std::int32_t h) {
  l.current_image = std::make_shared<img::image>("BGR", 8, w, h);
}

TEST(LayerGeometry, TheReductionIsUndone) {
  const struct {
    std::int32_t kind;
    bool layer_caching_off;
    std::int32_t held_w, held_h;  // 0: no picture held
    std::int32_t res;
    bool caching_off;
    std::int32_t target;
    std::int32_t width, height, shown_w, shown_h, num_x;
    math::rect rect;
  } cases[] = {
      // Scale 200 % of a 640 x 480 sequence: full, then half resolution.
      {2, false, 640, 480, 0, false, tv_both, 640, 480, 1280, 960, 2000, {-640, -480, 640, 480}},
      {2, false, 320, 240, 1, false, tv_both, 640, 480, 1280, 960, 4000, {-640, -480, 640, 480}},
      {18, false, 160, 120, 2, false, tv_both, 640, 480, 1280, 960, 8000, {-640, -480, 640, 480}},
      // Nothing held: the source size at every resolution, and no factor.
      {2, false, 0, 0, 1, false, tv_both, 640, 480, 1280, 960, 4000, {-640, -480, 640, 480}},
      // No reduction when caching is off for the composition or the layer, or for kinds that
      // never pass through the cache.
      {2, false, 320, 240, 1, true, tv_both, 320, 240, 640, 480, 2000, {-320, -240, 320, 240}},
      {2, true, 320, 240, 1, false, tv_both, 320, 240, 640, 480, 2000, {-320, -240, 320, 240}},
      {14, false, 320, 240, 1, false, tv_both, 320, 240, 640, 480, 2000, {-320, -240, 320, 240}},
      {10, false, 320, 240, 2, false, tv_both, 320, 240, 640, 480, 2000, {-320, -240, 320, 240}},
      // Side by side at full width: the rectangle halves the held width before scaling
      // (641 -> 320), the display width after the factor (641 x 2 / 2).
      {2,
       false,
       641,
       240,
       1,
       false,
       tv_side_by_side_full,
       641,
       480,
       1280,
       960,
       4000,
       {-640, -480, 640, 480}},
      {1,
       false,
       1921,
       10,
       0,
       false,
       tv_side_by_side_full,
       960,
       10,
       1920,
       20,
       2000,
       {-960, -10, 960, 10}},
      {1,
       false,
       1921,
       10,
       0,
       false,
       tv_side_by_side_half,
       1921,
       10,
       3842,
       20,
       2000,
       {-1921, -10, 1921, 10}},
  };
  for (const auto& c : cases) {
    track_info l = sized(c.kind, 640, 480);
    l.caching_disabled = c.layer_caching_off;
    l.target_view = static_cast<target_view_type>(c.target);
    l.scale_x = l.scale_y = 200;
    if (c.held_w) hold(l, c.held_w, c.held_h);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " held " << c.held_w << " res " << c.res
                                    << " off " << c.caching_off);
    EXPECT_EQ(l.display_width(c.res, c.caching_off), c.width);
    EXPECT_EQ(l.display_height(c.res, c.caching_off), c.height);
    std::int32_t w, h;
    l.display_size(1.0, 1.0, c.res, c.caching_off, w, h);
    EXPECT_EQ(w, c.shown_w);
    EXPECT_EQ(h, c.shown_h);
    std::int32_t nx, dx, ny, dy;
    l.scale_factors(1.0, 1.0, c.res, c.caching_off, nx, dx, ny, dy);
    EXPECT_EQ(nx, c.num_x);
    EXPECT_EQ(ny, c.num_x);
    EXPECT_EQ(dx, 1000);
    EXPECT_EQ(dy, 1000);
    EXPECT_EQ(l.display_rect(c.res, c.caching_off), c.rect);
  }
}

TEST(LayerGeometry, ScaleFactorsTakeAspectAndZoom) {
  track_info l = sized(1, 100, 100);
  l.scale_x = 50;
  l.scale_y = 75;
  l.pixel_aspect = 2.0;
  std::int32_t nx, dx, ny, dy;
  l.scale_factors(0.5, 1.5, 0, false, nx, dx, ny, dy);
  EXPECT_EQ(nx, 500);   // 50 x 2 / 100 x 1000 x 0.5
  EXPECT_EQ(ny, 1125);  // 75 / 100 x 1000 x 1.5
  l.pixel_aspect = 1.0 / 3;
  l.scale_factors(1, 1, 0, false, nx, dx, ny, dy);
  EXPECT_EQ(nx, 167);  // 166.67 rounds up
}

TEST(LayerGeometry, CropCutsTheRectangle) {
  track_info l = sized(1, 200, 100);
  l.position_x = 100;
  l.position_y = 50;
  l.crop_enabled = true;
  l.crop_width = 200;
  l.crop_height = 100;
  EXPECT_EQ(l.crop_rect(), (math::rect{-100, -50, 100, 50}));
  EXPECT_EQ(l.display_rect(0, false), (math::rect{0, 0, 200, 100}));
  l.position_x = 130;  // the crop moves with the layer
  EXPECT_EQ(l.display_rect(0, false), (math::rect{30, 0, 230, 100}));

  // A smaller crop off centre, at scale 150 %; independent of the cache resolution.
  l.scale_x = l.scale_y = 150;
  l.crop_x = 10;
  l.crop_y = -5;
  l.crop_width = 51;
  l.crop_height = 20;
  // x0 = 10 - 25 = -15, y0 = -15: (-22, -22, 54, 7) scaled by 1.5, truncated.
  EXPECT_EQ(l.crop_rect(), (math::rect{-22, -22, 54, 7}));
  hold(l, 100, 50);
  EXPECT_EQ(l.display_rect(1, false), (math::rect{108, 28, 184, 57}));

  // Entirely left of the layer: an empty rectangle at the layer's left edge.
  l.crop_x = -1000;
  const math::rect r = l.display_rect(1, false);
  EXPECT_EQ(r.x0, r.x1);
  EXPECT_EQ(r.x0, 130 - 150);

  // Negative positions: only W / 2 truncates.
  track_info odd = sized(1, 3, 3);
  odd.position_x = -1;
  odd.position_y = -2;
  EXPECT_EQ(odd.display_rect(0, false), (math::rect{-2, -3, 1, 0}));
}

TEST(LayerGeometry, Setters) {
  track_info l = sized(track_info::st_text, 200, 100);
  l.set_aspect(0);
  EXPECT_DOUBLE_EQ(l.pixel_aspect, 0.001);
  l.set_aspect(1.5);
  EXPECT_DOUBLE_EQ(l.pixel_aspect, 1.5);
  l.set_scale_x(0);
  l.set_scale_y(-7);
  EXPECT_EQ(l.scale_x, 1);
  EXPECT_EQ(l.scale_y, 1);
  l.set_scale_y(1);
  l.update_uniform_scale();
  EXPECT_TRUE(l.uniform_scale);
  l.set_scale_x(40);
  l.update_uniform_scale();
  EXPECT_FALSE(l.uniform_scale);

  // The crop keeps its place relative to a user-sized layer.
  l.crop_x = 15;
  l.crop_width = 101;
  l.crop_y = -10;
  l.crop_height = 50;
  l.set_dimensions(300, 25);
  EXPECT_EQ(l.width, 300);
  EXPECT_EQ(l.height, 25);
  EXPECT_EQ(l.crop_x, 23);  // 22.5 rounds away from zero
  EXPECT_EQ(l.crop_width, 152);
  EXPECT_EQ(l.crop_y, -3);  // -2.5 rounds away from zero
  EXPECT_EQ(l.crop_height, 13);
  l.set_width(-5);
  EXPECT_EQ(l.width, 0);
  EXPECT_EQ(l.crop_x, 0);
  EXPECT_EQ(l.crop_width, 0);
  l.crop_width = 9;
  l.set_width(50);  // from 0: the crop stays
  EXPECT_EQ(l.crop_width, 9);

  track_info image = sized(track_info::st_image, 200, 100);
  image.set_width(-5);
  image.set_height(7);
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.height, 100);
}

}  // namespace

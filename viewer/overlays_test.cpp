// The viewer's guides: safe-area geometry and pixels, the grid's spacing and tint, dotted
// lines' phase, mask clip and darkening, selected-layer frames and labels, extreme pan and
// zoom.
#include "viewer/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "viewer/compose_test_support.h"
#include "viewer/view_geometry.h"

namespace vkr {
namespace {

using test::fake_compose_state;

// The columns of row y whose R plane equals r.
std::set<int> columns_with(const img::image& image, int y, std::uint8_t r) {
  std::set<int> out;
  for (int x = 0; x < image.width; ++x)
    if (image.planes[2][std::size_t(y) * std::size_t(image.width) + std::size_t(x)] == r)
      out.insert(x);
  return out;
}

std::set<int> range(int from, int to) {  // from <= x < to
  std::set<int> out;
  for (int x = from; x < to; ++x) out.insert(x);
  return out;
}

std::set<int> operator|(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(safe_area, geometry_of_hd_and_small_masks) {
  struct row {
    int w, h, k, cross, tick, corner;
    math::rect title, action;
  };
  const row table[] = {
      {1920,
       1080,
       97,
       35,
       6,
       30,
       {960 - 769, 540 - 433, 960 + 769, 540 + 433},
       {960 - 865, 540 - 487, 960 + 865, 540 + 487}},
      {100, 50, 6, 13, 6, 6, {9, 4, 91, 46}, {4, 2, 96, 49}},
  };
  for (const row& r : table) {
    const safe_area_layout s = layout_safe_area({r.w / 2, r.h / 2}, r.w, r.h);
    EXPECT_EQ(s.k, r.k) << r.w;
    EXPECT_EQ(s.cross, r.cross) << r.w;
    EXPECT_EQ(s.tick, r.tick) << r.w;
    EXPECT_EQ(s.corner, r.corner) << r.w;
    EXPECT_EQ(s.title, r.title) << r.w;
    EXPECT_EQ(s.action, r.action) << r.w;
  }
  // Drawn for the 100 x 50 mask on a 200 x 100 canvas centred at (100, 50).
  img::image canvas = test::canvas(200, 100);
  const lib::color blue = overlay_colors::safe_area_blue;
  draw_safe_area(canvas, {100, 50}, 100, 50, blue, true, {0, 0, 200, 100});
  // The centre row: left tick from the action frame into the title frame, the cross, the
  // right tick.
  EXPECT_EQ(columns_with(canvas, 50, blue.r), range(54, 66) | range(94, 107) | range(135, 146));
  // The action frame's top edge, and the corner marks of 6 on the 102 x 52 frame above it.
  EXPECT_EQ(columns_with(canvas, 27, blue.r),
            std::set<int>{49} | range(54, 146) | std::set<int>{150});
  EXPECT_EQ(columns_with(canvas, 24, blue.r), range(49, 55) | range(145, 151));
  // The top tick reaches 6 rows into the title frame, down to row 35.
  EXPECT_EQ(columns_with(canvas, 35, blue.r), std::set<int>({54, 59, 100, 140, 145}));
  EXPECT_EQ(columns_with(canvas, 36, blue.r), std::set<int>({54, 59, 140, 145}));
  // Without corner marks, and cut to a clip: nothing outside it.
  img::image clipped = test::canvas(200, 100);
  draw_safe_area(clipped, {100, 50}, 100, 50, blue, false, {0, 0, 200, 50});
  EXPECT_TRUE(columns_with(clipped, 24, blue.r).empty());
  EXPECT_TRUE(columns_with(clipped, 50, blue.r).empty());
  EXPECT_EQ(columns_with(clipped, 27, blue.r), range(54, 146));
}

TEST(grid, spacing_tint_and_extreme_views) {
  fake_compose_state state;
  state.layers.clear();
  const auto grid_rows = [&](img::image& canvas) {
    draw_grid(canvas, state);
    return columns_with(canvas, 0, 13);  // a transparent black pixel tinted by 64/256
  };
  // At 100 %: lines through the centre (50) every 96 pixels; rows likewise.
  img::image canvas = test::canvas(300, 200);
  EXPECT_EQ(grid_rows(canvas), std::set<int>({54, 150, 246}));
  EXPECT_EQ(canvas.planes[0][150], 40);  // 162 x 64 / 256
  EXPECT_EQ(canvas.planes[1][150], 25);
  EXPECT_EQ(canvas.planes[2][100 * 300 + 7], 13);  // the row through the centre
  // Never over opaque pixels.
  img::image opaque = test::canvas(300, 200);
  opaque.fill_bgraz(0, 0, 0, 255, 0);
  draw_grid(opaque, state);
  EXPECT_EQ(opaque.planes[2][150], 0);
  // Inside a crop mask only: {100, 50, 200, 150}.
  state.mask = 2;
  state.mask_sz = {100, 100};
  img::image masked = test::canvas(300, 200);
  draw_grid(masked, state);
  EXPECT_TRUE(columns_with(masked, 0, 13).empty());
  EXPECT_EQ(columns_with(masked, 60, 13), std::set<int>({150}));
  EXPECT_EQ(columns_with(masked, 100, 13), range(100, 150) | range(151, 200));
  EXPECT_EQ(masked.planes[2][100 * 300 + 150], 23);  // crossing lines tint twice: 13 + 41 / 4
  state.mask = 0;
  // Spacing below 4 pixels (zoom 3 %, 2.88 pixels): no lines in that direction.
  state.zx = 0.03;
  img::image thin = test::canvas(300, 200);
  EXPECT_TRUE(grid_rows(thin).empty());
  EXPECT_EQ(thin.planes[2][100 * 300 + 7], 13);  // horizontal lines remain
  state.zy = 0.0416;                             // 3.99 pixels
  img::image none = test::canvas(300, 200);
  draw_grid(none, state);
  EXPECT_EQ(columns_with(none, 100, 13).size(), 0u);
  // A pan billions of pixels away and a zoom near 0 or huge finish at once and draw at most
  // one line every spacing.
  for (const double z : {1.0, 1e-12, 1e9}) {
    state.zx = state.zy = z;
    state.pan = {2'000'000'000, -2'000'000'000};
    img::image far = test::canvas(300, 200);
    EXPECT_LE(grid_rows(far).size(), 4u) << z;
  }
}

TEST(view_geometry, saturates_huge_pans_and_zooms) {
  EXPECT_EQ(image_to_view({1e300, -1e300}, 1, 1, {0, 0}),
            (math::point2<int>{view_limit, -view_limit}));
  EXPECT_EQ(image_to_view({2.5, -2.5}, 2, 2, {3, -3}), (math::point2<int>{12, -12}));
  EXPECT_EQ(image_to_view({std::nan(""), 0}, 1, 1, {1, 1}), (math::point2<int>{1, 1}));
  EXPECT_EQ(image_to_view({0, 0}, 1e12, 1e-12, {5, 5}), (math::point2<int>{view_limit, 0}));
  EXPECT_EQ(displayed_mask_size({720, 576}, 0.5, 0.25, true), (math::point2<int>{360, 144}));
  EXPECT_EQ(displayed_mask_size({720, 576}, 0.5, 0.25, false), (math::point2<int>{720, 576}));
  EXPECT_EQ(centered_rect({5, 5}, 3, 4), (math::rect{4, 3, 7, 7}));
}

TEST(dotted_lines, keep_their_phase_from_a_negative_start) {
  const lib::color c{255, 9, 9, 9};
  struct row {
    std::int64_t from, to;
    std::set<int> dots;
  };
  const row table[] = {
      {-3, 6, {1, 3, 5}},      // odd start: odd columns
      {-4, 6, {0, 2, 4}},      // even start: even columns
      {2, 100, {2, 4, 6, 8}},  // cut at the width
      {-1'000'000'001, 4, {1, 3}}, {10, 20, {}}, {-5, 0, {}},
  };
  for (const row& r : table) {
    img::image h = test::canvas(10, 3), v = test::canvas(3, 10);
    draw_dotted_hline(h, r.from, r.to, 1, c);
    draw_dotted_vline(v, 1, r.from, r.to, c);
    EXPECT_EQ(columns_with(h, 1, 9), r.dots) << r.from;
    std::set<int> rows;
    for (int y = 0; y < 10; ++y)
      if (v.planes[2][std::size_t(y) * 3 + 1] == 9) rows.insert(y);
    EXPECT_EQ(rows, r.dots) << r.from;
  }
  img::image h = test::canvas(10, 3);
  draw_dotted_hline(h, 0, 10, -1, c);
  draw_dotted_hline(h, 0, 10, 3, c);
  EXPECT_TRUE(columns_with(h, 0, 9).empty() && columns_with(h, 2, 9).empty());
}

TEST(mask, clip_and_darkening) {
  fake_compose_state state;
  state.mask_sz = {40, 20};
  img::image image = test::canvas(100, 50);
  state.mask = 1;
  EXPECT_EQ(compute_mask_clip(image, state), (math::rect{0, 0, 100, 50}));
  state.mask = 2;
  EXPECT_EQ(compute_mask_clip(image, state), (math::rect{30, 15, 70, 35}));
  state.mask = 3;
  EXPECT_EQ(compute_mask_clip(image, state), (math::rect{32, 16, 68, 34}));
  // Following the pan and zoom, and clamped to the image.
  state.mask = 2;
  state.mask_follows = true;
  state.zx = state.zy = 4;
  state.pan = {10, 0};
  EXPECT_EQ(compute_mask_clip(image, state), (math::rect{10, 0, 100, 50}));

  // Transparent: outside darkened by 76 / 255, the frame line itself not.
  state = fake_compose_state{};
  state.mask_sz = {4, 2};
  state.mask = 1;
  img::image canvas = test::canvas(12, 8);
  canvas.fill_bgraz(255, 255, 255, 0, 0);
  draw_mask_overlay(canvas, {6, 4}, state);
  EXPECT_EQ(test::row(canvas, 2, 0), std::vector<std::uint8_t>(12, 76));
  EXPECT_EQ(test::row(canvas, 2, 3),
            (std::vector<std::uint8_t>{76, 76, 76, 4, 255, 255, 255, 255, 4, 76, 76, 76}));
  EXPECT_EQ(test::row(canvas, 2, 5),
            (std::vector<std::uint8_t>{76, 76, 76, 4, 4, 4, 4, 4, 4, 76, 76, 76}));
  // A crop mask draws only its frame; none draws nothing.
  state.mask = 3;
  canvas.fill_bgraz(255, 255, 255, 0, 0);
  draw_mask_overlay(canvas, {6, 4}, state);
  EXPECT_EQ(test::row(canvas, 2, 0), std::vector<std::uint8_t>(12, 255));
  EXPECT_EQ(test::row(canvas, 2, 2)[3], 4);
  state.mask = 0;
  canvas.fill_bgraz(255, 255, 255, 0, 0);
  draw_mask_overlay(canvas, {6, 4}, state);
  EXPECT_EQ(test::row(canvas, 2, 2)[3], 255);
}

TEST(layer_frames, labels_frames_and_handles_by_size) {
  track_info layer;
  layer.name = "plate";
  layer.width = 64;
  layer.height = 32;
  struct row {
    double aspect;
    int sx, sy;
    const char* label;
  };
  const row table[] = {
      {1.0, 100, 100, "plate, 64 x 32"},
      {1.0, 50, 50, "plate, 64 x 32, 50%"},
      {1.0, 50, 75, "plate, 64 x 32, 50% 75%"},
      {1.0, 100, 75, "plate, 64 x 32, 100% 75%"},
      {1.0666667, 100, 100, "plate, 64 x 32, 1.067"},
  };
  for (const row& r : table) {
    layer.pixel_aspect = r.aspect;
    layer.scale_x = r.sx;
    layer.scale_y = r.sy;
    EXPECT_EQ(layer_frame_label(layer, 0, false), r.label);
  }

  // A layer of 60 x 60 gets handles, one of 14 x 14 only its frame, 0 x 0 only the cross.
  const lib::color fc = overlay_colors::selection;
  struct size_row {
    int size;
    bool frame, handles;
  };
  for (const size_row& s :
       {size_row{60, true, true}, size_row{14, true, false}, size_row{0, false, false}}) {
    fake_compose_state state;
    state.layers.clear();
    track_info& l = state.add_layer(img::image("BGR", 8, 1, 1));
    l.width = l.height = s.size;
    state.selection = {0};
    img::image canvas = test::canvas(100, 100);
    draw_layer_frames(canvas, state);
    const math::rect r = centered_rect({50, 50}, s.size + 2, s.size + 2);
    const auto at = [&](int x, int y) {
      return canvas.planes[2][std::size_t(y) * 100 + std::size_t(x)] == fc.r;
    };
    EXPECT_TRUE(at(50, 50) && at(44, 50) && at(56, 50) && !at(48, 50)) << s.size;
    EXPECT_EQ(at(r.x0, 50), s.frame) << s.size;
    if (s.frame) {
      EXPECT_EQ(at(r.x0 + 1, r.y0 + 1), s.handles) << s.size;  // inner corner mark
    }
    EXPECT_EQ(at(r.x0 - 1, 50), s.handles) << s.size;  // edge handle
  }
}

TEST(layer_frames, crop_outline_left_of_the_canvas_keeps_its_phase) {
  fake_compose_state state;
  state.layers.clear();
  // Centre (37, 20); the crop window left of it from x = -23 (odd) to 17, rows 15 to 24,
  // away from the labels.
  track_info& l = state.add_layer(img::image("BGR", 8, 1, 1), 7, 0);
  l.width = 1;
  l.height = 1;
  l.crop_enabled = true;
  l.crop_x = -40;
  l.crop_width = 40;
  l.crop_height = 10;
  state.selection = {0};
  img::image canvas = test::canvas(60, 40);
  draw_layer_frames(canvas, state);
  std::set<int> dots;
  for (const int x : columns_with(canvas, 24, overlay_colors::selection.r))
    if (x < 30) dots.insert(x);
  EXPECT_EQ(dots, std::set<int>({1, 3, 5, 7, 9, 11, 13, 15}));
}

}  // namespace
}  // namespace vkr

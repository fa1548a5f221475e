// Painting: the brush stamps, erasing through a mask at the canvas edges, painting one
// point under the pointer, strokes and canvas clearing with undo, and the mode changes.
#include "state/painting.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using vkr::state;
using bytes = std::vector<std::uint8_t>;

bytes rows(std::initializer_list<bytes> r) {
  bytes all;
  for (const auto& row : r) all.insert(all.end(), row.begin(), row.end());
  return all;
}

TEST(BrushStamp, WorkedExamples) {
  const bytes z5(5, 0), z7(7, 0);
  const bytes mid5{0, 242, 242, 0, 0};
  const bytes soft_rim{0, 0, 17, 17, 0, 0, 0}, soft_core{0, 17, 156, 156, 17, 0, 0};
  const bytes hard_rim{0, 152, 253, 253, 152, 0, 0}, hard_core{0, 253, 255, 255, 253, 0, 0};
  struct example {
    int size, softness, n, centre;
    bytes pixels;
  };
  const example examples[] = {
      {2, 0, 5, 2, rows({z5, mid5, mid5, z5, z5})},
      {1, 0, 4, 1, rows({{125, 125, 0, 0}, {125, 125, 0, 0}, bytes(4, 0), bytes(4, 0)})},
      {4, 100, 7, 3, rows({z7, soft_rim, soft_core, soft_core, soft_rim, z7, z7})},
      {4, 0, 7, 3, rows({z7, hard_rim, hard_core, hard_core, hard_rim, z7, z7})},
  };
  for (const auto& e : examples) {
    img::image stamp;
    vkr::make_brush_stamp(stamp, e.size, e.softness, 0, 0);
    EXPECT_EQ(stamp.channels[0], 'L');
    EXPECT_EQ(stamp.width, e.n);
    EXPECT_EQ(stamp.height, e.n);
    EXPECT_EQ(stamp.center[0], e.centre);
    EXPECT_EQ(stamp.center[1], e.centre);
    EXPECT_EQ(stamp.planes[0], e.pixels) << "size " << e.size << " softness " << e.softness;
  }
  // A quarter pixel right moves the disc: the stamp is no longer symmetric about its centre.
  img::image shifted;
  vkr::make_brush_stamp(shifted, 2, 0, 3, 0);
  EXPECT_LT(shifted.planes[0][5 + 1], shifted.planes[0][5 + 3]);
}

TEST(BrushStamp, SizeAndSoftnessClampAndEmptyTheStamps) {
  state s;
  s.set_brush_size(0);
  EXPECT_EQ(s.brush_size(), 1);
  s.set_brush_size(1000);
  EXPECT_EQ(s.brush_size(), 400);
  s.set_brush_softness(-5);
  EXPECT_EQ(s.brush_softness(), 0);
  s.set_brush_softness(250);
  EXPECT_EQ(s.brush_softness(), 100);

  s.set_brush_size(4);
  const img::image& preview = s.brush_preview_stamp();
  EXPECT_EQ(preview.width, 7);
  s.set_brush_size(4);  // the same size keeps the stamp
  EXPECT_EQ(preview.width, 7);
  s.set_brush_softness(50);
  EXPECT_EQ(preview.width, 0);  // emptied, rebuilt when next used
  EXPECT_EQ(s.brush_preview_stamp().width, 7);
}

img::image grey_canvas(int w, int h, std::uint8_t v) {
  img::image c("BGRA", 8, w, h);
  c.fill_bgra(v, v, v, v);
  return c;
}

img::image full_mask(int w, int h) {
  img::image m("L", 8, w, h);
  m.planes[0].assign(m.planes[0].size(), 255);
  m.center[0] = w / 2;
  m.center[1] = h / 2;
  return m;
}

// The pixels of one plane that are 0, as a picture of '#' and '.'.
std::string cleared(const img::image& c, int plane) {
  std::string t;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) t += c.planes[plane][y * c.width + x] == 0 ? '#' : '.';
    t += '\n';
  }
  return t;
}

TEST(EraseWithMask, ClipsAtTheCanvasEdgesAndTheClip) {
  // A 3 x 3 mask of full coverage at the top-left corner, the bottom-right corner and
  // wholly outside; then inside a clip rectangle.
  img::image c = grey_canvas(5, 4, 200);
  const img::image m = full_mask(3, 3);
  vkr::erase_with_mask(c, m, {0, 0});
  vkr::erase_with_mask(c, m, {4, 3});
  vkr::erase_with_mask(c, m, {-2, 1});
  vkr::erase_with_mask(c, m, {9, 9});
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(cleared(c, p), "##...\n##...\n...##\n...##\n") << "plane " << p;
  EXPECT_EQ(c.planes[0][2], 200);

  img::image d = grey_canvas(5, 4, 200);
  vkr::erase_with_mask(d, m, {2, 2}, math::rect{2, 0, 9, 2});
  EXPECT_EQ(cleared(d, 3), ".....\n..##.\n.....\n.....\n");
  vkr::erase_with_mask(d, m, {2, 2}, math::rect{3, 3, 3, 9});  // an empty clip
  EXPECT_EQ(cleared(d, 3), ".....\n..##.\n.....\n.....\n");

  // Partial coverage scales every plane alike: 200 x (255 - 128) / 255.
  img::image half("L", 8, 1, 1);
  half.planes[0][0] = 128;
  img::image e = grey_canvas(2, 1, 200);
  vkr::erase_with_mask(e, half, {1, 0});
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(e.planes[p][0], 200);
    EXPECT_EQ(e.planes[p][1], 99);
  }
}

TEST(EraseWithMask, LargeAreasInParallelAndSpansOnly) {
  // 128 x 64 rows pass the parallel threshold; the result is the plain loop's.
  img::image c = grey_canvas(130, 70, 90);
  img::image m("L", 8, 128, 64);
  for (std::size_t i = 0; i < m.planes[0].size(); ++i) m.planes[0][i] = std::uint8_t(i * 7);
  m.center[0] = 64;
  m.center[1] = 32;
  vkr::erase_with_mask(c, m, {64 + 1, 32 + 3});
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 130; ++x) {
      const bool in = x >= 1 && x < 129 && y >= 3 && y < 67;
      const int cov = in ? m.planes[0][(y - 3) * 128 + (x - 1)] : 0;
      const std::uint8_t got = c.planes[2][y * 130 + x];
      EXPECT_NEAR(got, 90 * (255 - cov) / 255, 1) << x << "," << y;
    }

  // A four-plane mask with a span per row of its alpha: only those columns, by its alpha.
  img::image s("BGRA", 8, 4, 2);
  s.fill_bgra(0, 0, 0, 255);
  s.spans[3] = {{1, 3}, {0, 1}};
  img::image d = grey_canvas(4, 2, 50);
  vkr::erase_with_mask(d, s, {0, 0});
  EXPECT_EQ(cleared(d, 1), ".##.\n#...\n");

  // Only a four-plane 8-bit canvas is erased.
  img::image grey("L", 8, 4, 2);
  grey.planes[0].assign(8, 9);
  vkr::erase_with_mask(grey, full_mask(3, 3), {1, 1});
  EXPECT_EQ(grey.planes[0], bytes(8, 9));
}

// A visible 8 x 6 brush layer over 10 frames, selected alone.
track_info brush_layer(std::int32_t kind) {
  track_info l = state_testing::timed_layer(0, 10);
  l.kind = kind;
  l.width = 8;
  l.height = 6;
  if (kind == track_info::st_brush) {
    l.canvas.create("BGRA", 8, 8, 6);
    l.canvas.center[0] = 4;
    l.canvas.center[1] = 3;
  } else {
    l.source_frame_count = 10;
    l.length_scale = 1;
    l.frame_states.assign(10, 0);
  }
  return l;
}

TEST(Painting, PaintsOneStampUnderThePointer) {
  state s;
  s.add_layer(brush_layer(track_info::st_brush), false);
  s.set_brush_color({255, 10, 20, 30});
  ASSERT_TRUE(s.can_paint());
  EXPECT_TRUE(s.can_clear_canvas());
  // Size 2 at the composition centre: the stamp's 2 x 2 core lands on pixels 3..4, 2..3.
  s.paint_brush_at({0.0, 0.0}, false);
  const img::image& c = s.layer_at(0).canvas;
  EXPECT_EQ(cleared(c, 3), "########\n########\n###..###\n###..###\n########\n########\n");
  EXPECT_GT(c.planes[3][2 * 8 + 3], 200);
  EXPECT_EQ(c.planes[0][2 * 8 + 3], c.planes[0][3 * 8 + 4]);

  // Zoom 200 with a pan of (1, 0): window point (4, 2) is composition (1, 1); the layer at
  // scale 50 % doubles that to canvas (2, 2) from its centre, pixel (6, 5).
  img::image before = c;
  s.set_zoom(2.0);
  s.set_pan({1.0, 0.0});
  s.layer_at(0).scale_x = 50;
  s.layer_at(0).scale_y = 50;
  s.paint_brush_at({4.0, 2.0}, false);
  EXPECT_NE(c.planes[3][4 * 8 + 5], 0);
  EXPECT_NE(c.planes[3][5 * 8 + 6], 0);
  EXPECT_EQ(c.planes[3][5 * 8 + 7], 0);

  // Erasing over the first point lowers it by the stamp's coverage.
  s.set_zoom(1.0);
  s.set_pan({0.0, 0.0});
  s.layer_at(0).scale_x = 100;
  s.layer_at(0).scale_y = 100;
  s.paint_brush_at({0.0, 0.0}, true);
  EXPECT_LT(c.planes[3][2 * 8 + 3], before.planes[3][2 * 8 + 3]);

  // No single selection, or a time outside the layer: nothing changes.
  const img::image now = c;
  s.layer_select_none();
  EXPECT_FALSE(s.can_paint());
  s.paint_brush_at({0.0, 0.0}, false);
  s.add_layer(brush_layer(track_info::st_brush), false);
  s.layer_select_all();
  s.paint_brush_at({0.0, 0.0}, false);
  s.select_layer(1);
  s.layer_at(1).start_frame = 5;
  EXPECT_FALSE(s.can_paint());
  s.paint_brush_at({0.0, 0.0}, false);
  EXPECT_EQ(s.layer_at(1).canvas, now);

  // A stored composition may carry a zero scale, and the pointer may be far outside: no
  // stamp lands, and nothing overflows.
  s.layer_at(1).start_frame = 0;
  s.layer_at(1).scale_x = 0;
  s.paint_brush_at({0.0, 0.0}, false);
  s.layer_at(1).scale_x = 100;
  s.paint_brush_at({1e300, -1e300}, false);
  s.paint_brush_at({3e9, 0.0}, true);
  EXPECT_EQ(s.layer_at(1).canvas, now);
}

TEST(Painting, StrokeOnAFrameWithoutCanvasUndoesToNoCanvas) {
  state s;
  s.add_layer(brush_layer(track_info::st_brush_sequence), false);
  s.set_current_frame(3);
  track_info& l = s.layer_at(0);
  EXPECT_FALSE(s.can_clear_canvas());
  s.clear_canvas();  // nothing to clear: nothing recorded
  EXPECT_EQ(s.current_undo(), nullptr);

  s.brush_stroke_begin();
  ASSERT_EQ(l.canvases.count(3), 1u);
  s.paint_brush_at({0.0, 0.0}, false);
  s.paint_brush_at({1.0, 0.0}, false);
  const img::image painted = l.canvases.at(3);
  EXPECT_EQ(s.undo_label(), u"undo_brush_stroke");
  s.undo();
  EXPECT_EQ(l.canvases.count(3), 0u);  // no canvas, not an empty one
  s.undo();
  ASSERT_EQ(l.canvases.count(3), 1u);
  EXPECT_EQ(l.canvases.at(3), painted);

  // Clearing drops the frame's canvas; undo brings it back.
  ASSERT_TRUE(s.can_clear_canvas());
  s.clear_canvas();
  EXPECT_EQ(l.canvases.count(3), 0u);
  s.undo();
  EXPECT_EQ(l.canvases.at(3), painted);
}

TEST(Painting, ClearingABrushLayerFillsItTransparent) {
  state s;
  s.add_layer(brush_layer(track_info::st_brush), false);
  track_info& l = s.layer_at(0);
  l.canvas.fill_bgra(1, 2, 3, 4);
  s.clear_canvas();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(l.canvas.planes[p], bytes(48, 0));
  s.undo();
  EXPECT_EQ(l.canvas.planes[2], bytes(48, 3));
}

TEST(Painting, ModeChangesRecordEvenWithoutSelection) {
  state s;
  for (int i = 0; i < 3; ++i) s.add_layer(state_testing::timed_layer(0, 10), false);
  s.layer_select_all();
  s.apply_blend_mode(3);
  s.apply_alpha_mode(2);
  s.apply_depth_mode(2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<int>(s.layer_at(i).blend_mode), 3);
    EXPECT_EQ(static_cast<int>(s.layer_at(i).alpha_mode), 2);
    EXPECT_EQ(static_cast<int>(s.layer_at(i).depth_mode), 2);
  }
  EXPECT_EQ(s.undo_label(), u"undo_depth_mode_change");
  s.undo();
  EXPECT_EQ(static_cast<int>(s.layer_at(1).depth_mode), 1);
  s.layer_select_none();
  const auto before = s.current_undo();
  s.apply_blend_mode(1);
  EXPECT_NE(s.current_undo(), before);
  EXPECT_EQ(s.undo_label(), u"undo_blend_mode_change");
  EXPECT_EQ(static_cast<int>(s.layer_at(0).blend_mode), 3);
}

}  // namespace

// The viewer body's drags: pan and zoom with cancel, volume, the scrub and flick table, the
// layer move's Ctrl axis lock with cancel and undo, the crop window move, the brush dabs
// along a scripted path, brush size and softness with the preview, and the colour pick.
#include "viewer/viewer_drags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/undo.h"
#include "viewer/input_test_support.h"

namespace {

using input_testing::brush_layer;
using input_testing::sized_layer;
using input_testing::viewer_fixture;
using ui::point;
using namespace vkr;

TEST(PanDrag, FollowsInImagePixelsAndCancels) {
  viewer_fixture f;
  f.s.set_zoom(2.0);
  f.s.set_pan({3.4, -1.6});  // rounded (3, -2)
  pan_drag_handler d(f.input);
  d.begin({10, 10});
  EXPECT_TRUE(f.input.pan_drag_active());
  d.move({15, 4});  // (5, -6) on screen: (3, -3) image pixels, halves away from zero
  EXPECT_EQ(f.s.pan(), (math::point2<double>{6, -5}));
  d.move({15, 4});
  EXPECT_EQ(f.s.pan(), (math::point2<double>{6, -5}));
  d.cancel();
  EXPECT_EQ(f.s.pan(), (math::point2<double>{3, -2}));
  EXPECT_FALSE(f.input.pan_drag_active());
  pan_drag_handler e(f.input);
  e.begin({0, 0});
  e.end({-4, 0});
  EXPECT_EQ(f.s.pan(), (math::point2<double>{1, -2}));
  EXPECT_FALSE(f.input.pan_drag_active());
}

TEST(ZoomDrag, OnePercentAPixelStopsAtOneAndKeepsTheAnchor) {
  viewer_fixture f;
  f.s.set_pan({2, 3});
  zoom_drag_handler d(f.s, {100, 100}, {100, 50}, false);
  d.begin({50, 0});
  d.move({80, 0});
  EXPECT_EQ(f.s.zoom_percent(), 130);
  d.move({-500, 0});
  EXPECT_EQ(f.s.zoom_percent(), 1);
  d.move({40, 0});
  EXPECT_EQ(f.s.zoom_percent(), 90);
  d.cancel();
  EXPECT_EQ(f.s.zoom_percent(), 100);

  // Keeping the press point: the composition point under it stays.
  const point anchor{30, 80};
  auto under = [&] {
    return math::point2<double>{(anchor.x - 100) / f.s.zoom() - f.s.pan().x,
                                (anchor.y - 50) / f.s.vertical_zoom() - f.s.pan().y};
  };
  const auto q = under();
  zoom_drag_handler k(f.s, {100, 100}, anchor, true);
  k.begin(anchor);
  for (int x : {130, 250, 1, -20}) {
    k.move({x, 0});
    EXPECT_NEAR(under().x, q.x, 1e-9) << x;
    EXPECT_NEAR(under().y, q.y, 1e-9) << x;
  }
  k.cancel();
  EXPECT_EQ(f.s.zoom_percent(), 100);
  EXPECT_EQ(f.s.pan(), (math::point2<double>{2, 3}));
}

TEST(VolumeDrag, ClampsAndCancels) {
  viewer_fixture f;
  f.s.set_volume(50);
  volume_drag_handler d(f.s, {0, 0});
  d.begin({10, 0});
  d.move({30, 99});
  EXPECT_EQ(f.s.volume(), 70);
  d.move({1000000, 0});
  EXPECT_EQ(f.s.volume(), 100);
  d.move({-2000000000, 0});
  EXPECT_EQ(f.s.volume(), 0);
  d.cancel();
  EXPECT_EQ(f.s.volume(), 50);
}

TEST(FrameDrag, ScrubAndFlickTable) {
  enum { stopped, forward, backward };
  struct row {
    std::uint32_t dt;
    int dx, dy;
    int before;
    bool resume;  // continue playback after the drag
    double frame;
    int after;
  } rows[] = {
      {200, 10, -30, stopped, false, 10, forward},
      {200, 10, -23, stopped, false, 11.25, stopped},
      {200, 0, -30, forward, false, 10, stopped},
      {200, 0, -30, backward, false, 10, forward},
      {200, 0, 30, stopped, false, 10, backward},
      {200, 0, 30, backward, false, 10, stopped},
      {1499, 23, -24, stopped, false, 10, forward},
      {1500, 0, -30, stopped, false, 10, stopped},
      {1500, 0, -30, forward, true, 10, forward},
      {1500, 8, -30, backward, true, 11, backward},
      {200, 30, -30, stopped, false, 13.75, stopped},
      {200, 12, 0, forward, false, 11.5, stopped},
      {200, -12, 0, backward, true, 8.5, backward},
      {200, -200, 0, stopped, false, 0, stopped},
  };
  for (const row& r : rows) {
    viewer_fixture f;
    f.add(sized_layer(8, 8));
    if (r.resume != f.s.continue_playback_after_drag()) f.s.toggle_continue_playback_after_drag();
    f.s.set_current_frame(10);
    if (r.before == forward) f.s.play_forward();
    if (r.before == backward) f.s.play_backward();
    // The clock wraps during the drag.
    std::uint32_t now = 0xffffff00u;
    pv_frame_drag_handler d(f.s, [&now] { return now; });
    d.begin({50, 50});
    EXPECT_FALSE(f.s.is_playing());
    d.move({50 + r.dx, 50 + r.dy});
    now += r.dt;
    d.end({50 + r.dx, 50 + r.dy});
    const int after = f.s.is_playing_forward()    ? forward
                      : f.s.is_playing_backward() ? backward
                                                  : stopped;
    EXPECT_DOUBLE_EQ(f.s.current_frame(), r.frame) << r.dt << " " << r.dx << "," << r.dy;
    EXPECT_EQ(after, r.after) << r.dt << " " << r.dx << "," << r.dy << " from " << r.before;
  }

  // Cancel goes back to the start frame and resumes like an ordinary end.
  viewer_fixture f;
  f.add(sized_layer(8, 8));
  f.s.set_current_frame(10);
  f.s.play_backward();
  if (!f.s.continue_playback_after_drag()) f.s.toggle_continue_playback_after_drag();
  pv_frame_drag_handler d(f.s, [] { return 0u; });
  d.begin({0, 0});
  d.move({40, 0});
  EXPECT_DOUBLE_EQ(f.s.current_frame(), 15);
  d.cancel();
  EXPECT_DOUBLE_EQ(f.s.current_frame(), 10);
  EXPECT_TRUE(f.s.is_playing_backward());
}

struct two_layers : viewer_fixture {
  two_layers() {
    add(sized_layer(20, 20)).position_x = 10;
    add(sized_layer(20, 20)).position_y = 5;
    select({0, 1});
  }
  std::vector<math::point2<int>> positions() {
    return {{s.layer_at(0).position_x, s.layer_at(0).position_y},
            {s.layer_at(1).position_x, s.layer_at(1).position_y}};
  }
};

TEST(LayerDrag, CtrlAxisLockCancelAndUndo) {
  two_layers f;
  const auto start = f.positions();
  const auto moved = [&](int dx, int dy) {
    return std::vector<math::point2<int>>{{start[0].x + dx, start[0].y + dy},
                                          {start[1].x + dx, start[1].y + dy}};
  };
  layer_drag_handler d(f.input);
  d.begin({100, 50});
  EXPECT_TRUE(f.input.layer_drag_active());
  f.keys.set("c");
  d.move({110, 60});  // equal: vertical only
  EXPECT_EQ(f.positions(), moved(0, 10));
  d.move({140, 62});  // the lock stays once chosen
  EXPECT_EQ(f.positions(), moved(0, 12));
  f.keys.set("");
  d.move({140, 62});  // Ctrl released: both axes, the layers jump to the free position
  EXPECT_EQ(f.positions(), moved(40, 12));
  f.keys.set("c");
  d.move({141, 50});  // a new lock, horizontal this time
  EXPECT_EQ(f.positions(), moved(41, 0));
  d.cancel();
  EXPECT_EQ(f.positions(), start);
  EXPECT_FALSE(f.input.layer_drag_active());
  EXPECT_FALSE(f.s.current_undo());

  // At 200 % the layers move by whole composition pixels; the end records one undo.
  f.keys.set("");
  f.s.set_zoom(2.0);
  layer_drag_handler e(f.input);
  e.begin({100, 50});
  e.move({105, 44});
  e.end({107, 43});
  EXPECT_EQ(f.positions(), moved(4, -4));  // 3.5 and -3.5 rounded away from zero
  EXPECT_FALSE(f.input.layer_drag_active());
  ASSERT_TRUE(f.s.can_undo());
  f.s.undo();
  EXPECT_EQ(f.positions(), start);
}

TEST(CropDrag, SourcePixelsAxisLockUndoAndCancel) {
  viewer_fixture f;
  track_info& l = f.add(sized_layer(100, 80));
  l.crop_enabled = true;
  l.crop_x = 3;
  l.crop_y = -2;
  l.crop_width = 40;
  l.crop_height = 30;
  f.s.set_zoom(0.5);
  auto crop = [&] {
    const track_info& c = f.s.layer_at(0);
    return std::vector<int>{c.crop_x, c.crop_y, c.crop_width, c.crop_height};
  };
  crop_drag_handler d(f.input);
  d.begin({100, 50});
  d.move({110, 53});  // 10 window pixels at 50 %: 20 source pixels
  EXPECT_EQ(crop(), (std::vector<int>{23, 4, 40, 30}));
  f.keys.set("c");
  d.move({110, 60});  // |sy| = |sx|: vertical
  EXPECT_EQ(crop(), (std::vector<int>{3, 18, 40, 30}));
  d.end({130, 61});
  EXPECT_EQ(crop(), (std::vector<int>{3, 20, 40, 30}));
  EXPECT_FALSE(f.input.layer_drag_active());
  ASSERT_TRUE(f.s.can_undo());
  f.s.undo();
  EXPECT_EQ(crop(), (std::vector<int>{3, -2, 40, 30}));

  f.keys.set("");
  f.s.set_undo({});
  crop_drag_handler c(f.input);
  c.begin({0, 0});
  c.move({-7, -1});
  EXPECT_EQ(crop(), (std::vector<int>{-11, -4, 40, 30}));
  c.cancel();
  EXPECT_EQ(crop(), (std::vector<int>{3, -2, 40, 30}));
  EXPECT_FALSE(f.s.current_undo());
}

TEST(BrushDrag, DabsAlongAScriptedPath) {
  viewer_fixture f;
  f.add(brush_layer());
  f.s.set_brush_size(200);  // spacing 5 %: a step of 10 window pixels
  std::vector<math::point2<double>> dabs;
  std::vector<bool> modes;
  pv_brush_drag_handler d(f.s, {100, 50}, true, [&](math::point2<double> at, bool erase) {
    dabs.push_back(at);
    modes.push_back(erase);
  });
  EXPECT_DOUBLE_EQ(d.step(), 10);
  EXPECT_EQ(d.cursor({0, 0}), platform::cursor_shape::cross);
  auto expect_dabs = [&](std::vector<math::point2<double>> want, const char* what) {
    ASSERT_EQ(dabs.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(dabs[i].x, want[i].x, 1e-9) << what << " " << i;
      EXPECT_NEAR(dabs[i].y, want[i].y, 1e-9) << what << " " << i;
    }
    dabs.clear();
  };

  d.begin({100, 50});
  expect_dabs({{0, 0}}, "first dab at the press");
  ASSERT_TRUE(f.s.current_undo());  // the stroke is recorded at its start
  d.move({105, 50});
  d.move({105, 50});
  expect_dabs({}, "shorter than a step");
  // 25 pixels from the last dab: two steps; the first segment has no incoming tangent.
  d.move({125, 50});
  expect_dabs({{6.875, 0}, {20, 0}}, "two steps");
  // Back 15 pixels: one step, ending at 10 on the line.
  d.move({105, 50});
  expect_dabs({{10, 0}}, "turning back");
  // A right-angled turn: the incoming tangent (-30, 0) bends the curve off the straight line.
  d.move({110, 80});
  expect_dabs({{150.0 / 27, 150.0 / 27}, {210.0 / 27, 480.0 / 27}, {10, 30}}, "curved");
  EXPECT_EQ(modes, std::vector<bool>(modes.size(), true));
  d.end({110, 80});
  d.cancel();
  expect_dabs({}, "end and cancel paint nothing");

  // The state's own brush paints by default.
  pv_brush_drag_handler paint(f.s, {100, 50}, false);
  f.s.set_brush_color({255, 1, 2, 3});
  f.s.set_brush_size(2);
  paint.begin({100, 50});
  EXPECT_GT(f.s.layer_at(0).canvas.planes[3][2 * 8 + 3], 200);
}

TEST(BrushSizeDrag, SizeSoftnessCancelAndThePreviewAnchor) {
  viewer_fixture f;
  f.s.set_brush_size(20);
  f.s.set_brush_softness(50);
  pv_brush_size_handler d(f.s, true);
  d.begin({100, 50});
  d.move({130, 40});
  EXPECT_EQ(f.s.brush_size(), 50);
  EXPECT_EQ(f.s.brush_softness(), 40);
  d.move({-900, 900});
  EXPECT_EQ(f.s.brush_size(), 1);
  EXPECT_EQ(f.s.brush_softness(), 100);
  d.move({130, 40});

  // The stamp stays where the drag began while the pointer moves on.
  img::image canvas;
  canvas.create("BGRAZ", 8, 200, 100);
  canvas.fill_bgra(0, 0, 0, 255);
  d.paint({100, 50}, canvas);
  img::image later;
  later.create("BGRAZ", 8, 200, 100);
  later.fill_bgra(0, 0, 0, 255);
  d.move({160, 90});
  d.paint({160, 90}, later);
  const auto red = [](const img::image& c, int x, int y) { return c.planes[2][y * 200 + x]; };
  EXPECT_GT(red(canvas, 100, 50), 200);
  EXPECT_GT(red(later, 100, 50), 200);
  EXPECT_EQ(red(later, 190, 10), 0);
  d.cancel();
  EXPECT_EQ(f.s.brush_size(), 20);
  EXPECT_EQ(f.s.brush_softness(), 50);

  // Without the preview nothing is drawn.
  auto plain = make_brush_size_handler(f.s, false);
  img::image none;
  none.create("BGRAZ", 8, 200, 100);
  none.fill_bgra(0, 0, 0, 255);
  plain->begin({100, 50});
  plain->paint({100, 50}, none);
  EXPECT_EQ(red(none, 100, 50), 0);
}

TEST(BrushColorDrag, FollowsTheCanvasKeepingOpacity) {
  viewer_fixture f;
  f.s.set_brush_color({128, 1, 2, 3});
  pv_brush_color_handler d(f.input);
  d.begin({5, 5});
  f.services.pixel = {255, 40, 50, 60};
  d.move({5, 5});
  EXPECT_EQ(f.s.brush_color(), (lib::color{128, 40, 50, 60}));
  f.services.pixel = {255, 70, 80, 90};
  d.end({6, 6});
  EXPECT_EQ(f.s.brush_color(), (lib::color{128, 70, 80, 90}));
  d.cancel();
  EXPECT_EQ(f.s.brush_color(), (lib::color{128, 1, 2, 3}));
}

}  // namespace

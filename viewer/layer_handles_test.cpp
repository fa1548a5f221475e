// Layer handles: the scale drag table, resizing of user-sized layers, the crop clamp with
// undo and cancel, the double-click resets, cursors and tooltips.
#include "viewer/layer_handles.h"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/input_test_support.h"
#include "viewer/viewer_input.h"

namespace {

using input_testing::sized_layer;
using input_testing::viewer_fixture;
using ui::point;
using vkr::platform::cursor_shape;

// An 80 x 60 layer at the composition's centre, shown about (100, 50).
struct handle_fixture : viewer_fixture {
  // The handles work on the selected layer, and these tests rely on the added one being selected
  // without a call to select.
  explicit handle_fixture(std::int32_t kind = track_info::st_image) {
    add(sized_layer(80, 60, kind));
  }
  track_info& layer() { return s.layer_at(0); }
};

// Each scale becomes start value * (end - centre) / (start - centre) about (100, 50). In the
// fourth row x is 100 * 50 / 100 = 50 and y is 80 * 100 / 50 = 160. In the seventh the start lies
// on the centre row, so y keeps 90 while x is 120 * 30 / 60 = 60.
TEST(ScaleDrag, Table) {
  struct row {
    int handle;  // 0 corner, 1 left or right edge, 2 top or bottom edge
    bool uniform;
    int sx0, sy0;
    point start, end;
    int sx, sy;
    bool uniform_after;
  } rows[] = {
      {1, true, 100, 100, {200, 50}, {250, 50}, 150, 100, false},
      {1, false, 100, 200, {200, 50}, {300, 50}, 200, 200, true},
      {0, true, 100, 100, {200, 100}, {150, 0}, 50, 50, true},
      {0, false, 100, 80, {200, 100}, {150, 150}, 50, 160, false},
      // Crossing the centre: the layer keeps at least 1 %.
      {0, true, 100, 100, {200, 100}, {50, 100}, 1, 1, true},
      // A start on the centre column or row keeps that scale.
      {0, true, 120, 120, {100, 100}, {150, 0}, 120, 120, true},
      {0, false, 120, 90, {160, 50}, {130, 90}, 60, 90, false},
      {2, true, 100, 100, {100, 100}, {100, 125}, 100, 150, false},
  };
  for (const row& r : rows) {
    // A new fixture for each row, so no scale or flag carries over from the one before.
    handle_fixture f;
    f.layer().scale_x = r.sx0;
    f.layer().scale_y = r.sy0;
    f.layer().uniform_scale = r.uniform;
    auto d = f.input.scale_handle(r.handle).create_drag_handler(ui::left_button, r.start);
    // An image layer must get the scaling drag; only user-sized layers are resized.
    ASSERT_TRUE(dynamic_cast<vkr::layer_scale_drag_handler*>(d.get()));
    // An edge handle has to clear the flag already when the drag is created, before begin.
    if (r.handle != 0) {
      EXPECT_FALSE(f.layer().uniform_scale);
    }
    d->begin(r.start);
    EXPECT_TRUE(f.input.layer_drag_active());
    d->move(r.end);
    // Ending where the last move was must change nothing more, since the result depends on the
    // start values and not on the number of moves.
    d->end(r.end);
    EXPECT_EQ(f.layer().scale_x, r.sx) << r.handle << " to " << r.end.x << "," << r.end.y;
    EXPECT_EQ(f.layer().scale_y, r.sy) << r.handle << " to " << r.end.x << "," << r.end.y;
    EXPECT_EQ(f.layer().uniform_scale, r.uniform_after) << r.handle;
    EXPECT_FALSE(f.input.layer_drag_active());
    EXPECT_FALSE(f.s.current_undo());

    // The second drag begins from the result of the first, so cancel must bring back r.sx and
    // r.sy, not the row's start values. The offset of (7, -9) leads it to another point than the
    // first.
    auto c = f.input.scale_handle(r.handle).create_drag_handler(ui::left_button, r.start);
    c->begin(r.start);
    c->move({r.end.x + 7, r.end.y - 9});
    c->cancel();
    EXPECT_EQ(f.layer().scale_x, r.sx);
    EXPECT_EQ(f.layer().scale_y, r.sy);
    EXPECT_EQ(f.layer().uniform_scale, r.uniform_after);
  }
}

TEST(ResizeDrag, UserSizedLayersUnlessCtrl) {
  handle_fixture f(track_info::st_text);
  // The start is the layer's lower right corner: half of 80 x 60 away from (100, 50) is (140, 80).
  auto d = f.input.scale_handle(0).create_drag_handler(ui::left_button, {140, 80});
  ASSERT_TRUE(dynamic_cast<vkr::layer_resize_drag_handler*>(d.get()));
  d->begin({140, 80});
  // Width is 80 * 80 / 40 = 160 and height 60 * 60 / 30 = 120, while the scale stays out of it.
  d->move({180, 110});
  EXPECT_EQ(f.layer().width, 160);
  EXPECT_EQ(f.layer().height, 120);
  EXPECT_EQ(f.layer().scale_x, 100);
  d->cancel();
  EXPECT_EQ(f.layer().width, 80);
  EXPECT_EQ(f.layer().height, 60);
  auto e = f.input.scale_handle(1).create_drag_handler(ui::left_button, {140, 50});
  e->begin({140, 50});
  // The width would be 80 * -60 / 40 = -120 and ends at 0. The pointer also moves down by 30, but
  // a side handle leaves the height alone. No move comes first, so this checks too that end
  // applies its point.
  e->end({40, 80});  // crossing the centre: no negative width
  EXPECT_EQ(f.layer().width, 0);
  EXPECT_EQ(f.layer().height, 60);
  EXPECT_EQ(f.input.scale_handle(1).tooltip({0, 0}), u"pvm_layer_resize_x");

  // Ctrl stays held for the rest of the test, so the same text layer is now scaled, and drag type
  // and tooltip must both follow.
  f.keys.set("c");
  EXPECT_TRUE(dynamic_cast<vkr::layer_scale_drag_handler*>(
      f.input.scale_handle(0).create_drag_handler(ui::left_button, {140, 80}).get()));
  EXPECT_EQ(f.input.scale_handle(0).tooltip({0, 0}), u"pvm_layer_scale_xy");
  EXPECT_EQ(f.input.scale_handle(2).tooltip({0, 0}), u"pvm_layer_scale_y");
  // With nothing selected there is no layer to drag, and the handle returns an empty pointer.
  f.select({});
  EXPECT_FALSE(f.input.scale_handle(0).create_drag_handler(ui::left_button, {140, 80}));
}

TEST(ScaleHandles, DoubleClickResetsPressesAndCursors) {
  handle_fixture f;
  auto& corner = f.input.scale_handle(0);
  auto& sides = f.input.scale_handle(1);
  auto& ends = f.input.scale_handle(2);
  // Sets unequal scales with the flag off, so a flag that is on afterwards can only come from the
  // click.
  const auto scaled = [&](int sx, int sy) {
    f.layer().scale_x = sx;
    f.layer().scale_y = sy;
    f.layer().uniform_scale = false;
  };
  scaled(150, 80);
  // Neither a single left click nor a double click of the right button may reset anything.
  corner.click(ui::left_button, {0, 0}, false);
  corner.click(ui::right_button, {0, 0}, true);
  EXPECT_EQ(f.layer().scale_x, 150);
  corner.click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(f.layer().scale_x, 100);
  EXPECT_EQ(f.layer().scale_y, 100);
  EXPECT_TRUE(f.layer().uniform_scale);
  scaled(150, 80);
  // The top or bottom edge copies x into y, giving 150 by 150; the side edge below copies the
  // other way, giving 80 by 80.
  ends.click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(f.layer().scale_y, 150);
  EXPECT_TRUE(f.layer().uniform_scale);
  scaled(150, 80);
  sides.click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(f.layer().scale_x, 80);

  EXPECT_EQ(corner.press(ui::left_button, {0, 0}, false), ui::press_drag);
  EXPECT_EQ(corner.press(ui::left_button, {0, 0}, true), ui::press_click);
  EXPECT_EQ(corner.press(ui::right_button, {0, 0}, false), ui::press_click);
  // One point in each quadrant about the layer's centre (100, 50); opposite quadrants share an
  // arrow.
  EXPECT_EQ(corner.cursor({150, 0}), cursor_shape::size_nesw);
  EXPECT_EQ(corner.cursor({50, 100}), cursor_shape::size_nesw);
  EXPECT_EQ(corner.cursor({150, 100}), cursor_shape::size_nwse);
  EXPECT_EQ(corner.cursor({50, 0}), cursor_shape::size_nwse);
  EXPECT_EQ(sides.cursor({0, 0}), cursor_shape::size_we);
  EXPECT_EQ(ends.cursor({0, 0}), cursor_shape::size_ns);

  // A text layer's edge takes the reference size; with Ctrl its scale is reset instead.
  handle_fixture t(track_info::st_text);
  t.layer().scale_x = 150;
  t.layer().scale_y = 80;
  // The reference size is 360 x 180 here. The side handle takes only the width, so the height
  // stays 60 until the corner is double-clicked, and the scales of 150 and 80 survive both.
  t.input.scale_handle(1).click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(t.layer().width, 360);
  EXPECT_EQ(t.layer().height, 60);
  t.input.scale_handle(0).click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(t.layer().height, 180);
  EXPECT_EQ(t.layer().scale_x, 150);
  t.keys.set("c");
  // Ctrl turns the same double click into a scale reset: y takes over 150 from x, and the width
  // set before stays 360.
  t.input.scale_handle(2).click(ui::left_button, {0, 0}, true);
  EXPECT_EQ(t.layer().scale_y, 150);
  EXPECT_EQ(t.layer().width, 360);
}

// The crop starts as the whole picture, with edges -40, -30, 40 and 30 about its centre. The
// expected values of the crop tests count from these.
struct crop_fixture : handle_fixture {
  crop_fixture() {
    layer().crop_enabled = true;
    layer().crop_width = 80;
    layer().crop_height = 60;
    s.set_zoom(0.5);  // a window pixel is two source pixels
  }
  std::vector<int> crop() {
    return {layer().crop_x, layer().crop_y, layer().crop_width, layer().crop_height};
  }
  // Drags crop handle k by (dx, dy) window pixels and ends there.
  void drag(int k, int dx, int dy) {
    // The start point need not lie on the handle: a crop drag uses only the difference between
    // pointer and start.
    auto d = input.crop_handle(k).create_drag_handler(ui::left_button, {100, 50});
    // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks.
    ASSERT_TRUE(d);
    d->begin({100, 50});
    d->move({100 + dx, 50 + dy});
    d->end({100 + dx, 50 + dy});
  }
};

// At zoom 0.5 each offset counts double. In the first row the left edge goes from -40 to -30, so
// the width is 70 and the centre -30 + 35 = 5; its dy of 40 is ignored. In the second the edge
// would reach 160 but stops at 39, one pixel short of the right edge.
TEST(CropHandleDrag, EdgesMoveAndClampAtOnePixel) {
  // The order matches the indices crop_handle takes, so the names can be passed straight to it.
  enum { left, top, right, bottom, top_left, top_right, bottom_left, bottom_right };
  struct row {
    int handle, dx, dy;
    std::vector<int> crop;  // centre x, y, width, height
  } rows[] = {
      {left, 5, 40, {5, 0, 70, 60}},
      {left, 100, 0, {39, 0, 1, 60}},
      {left, -3, 0, {-3, 0, 86, 60}},
      {right, -100, 0, {-40, 0, 1, 60}},
      {top, 5, 5, {0, 5, 80, 50}},
      {bottom, 0, -1000, {0, -30, 80, 1}},
      {top_left, 1000, 1000, {39, 29, 1, 1}},
      {top_right, -3, -1, {-3, -1, 74, 62}},
      {bottom_left, 2, 2, {2, 2, 76, 64}},
      {bottom_right, -3, 4, {-3, 4, 74, 68}},
      {bottom_right, 0, 0, {0, 0, 80, 60}},
  };
  for (const row& r : rows) {
    crop_fixture f;
    f.drag(r.handle, r.dx, r.dy);
    EXPECT_EQ(f.crop(), r.crop) << r.handle << " by " << r.dx << "," << r.dy;
    EXPECT_FALSE(f.input.layer_drag_active());
    // One undo brings the start crop back.
    ASSERT_TRUE(f.s.can_undo());
    // The last row has no movement and still needs a record to undo, because end stores one in any
    // case.
    f.s.undo();
    EXPECT_EQ(f.crop(), (std::vector<int>{0, 0, 80, 60}));
  }

  // Cancel restores without an undo record.
  crop_fixture f;
  auto d = f.input.crop_handle(left).create_drag_handler(ui::left_button, {0, 0});
  d->begin({0, 0});
  // Seven window pixels are 14 source pixels: the left edge goes to -26, the width to 66 and the
  // centre to -26 + 33 = 7.
  d->move({7, 0});
  EXPECT_EQ(f.crop(), (std::vector<int>{7, 0, 66, 60}));
  EXPECT_EQ(d->cursor({7, 0}), cursor_shape::size_we);
  d->cancel();
  EXPECT_EQ(f.crop(), (std::vector<int>{0, 0, 80, 60}));
  EXPECT_FALSE(f.s.current_undo());
  EXPECT_FALSE(f.input.layer_drag_active());
}

TEST(CropHandles, DoubleClickRestoresItsEdgesCursorsAndOnScreen) {
  crop_fixture f;
  // {l, t, r, b} = {-20, -10, 30, 20}.
  f.layer().crop_x = 5;
  f.layer().crop_y = 5;
  f.layer().crop_width = 50;
  f.layer().crop_height = 30;
  // Half of each edge added to (100, 50): -20 gives 90, -10 gives 45, 30 gives 115 and 20 gives
  // 60.
  EXPECT_EQ(vkr::crop_rect_on_screen(f.layer(), f.s, {100, 50}), (math::rect{90, 45, 115, 60}));
  f.input.crop_handle(4).click(ui::left_button, {0, 0}, false);
  EXPECT_EQ(f.crop(), (std::vector<int>{5, 5, 50, 30}));
  // Left and top go back to -40 and -30 while right 30 and bottom 20 stay, which makes 70 x 50
  // about (-5, -5). The next two clicks free one edge each until the whole picture is back.
  f.input.crop_handle(4).click(ui::left_button, {0, 0}, true);  // top-left only
  EXPECT_EQ(f.crop(), (std::vector<int>{-5, -5, 70, 50}));
  f.input.crop_handle(3).click(ui::left_button, {0, 0}, true);  // bottom
  EXPECT_EQ(f.crop(), (std::vector<int>{-5, 0, 70, 60}));
  f.input.crop_handle(2).click(ui::left_button, {0, 0}, true);  // right
  EXPECT_EQ(f.crop(), (std::vector<int>{0, 0, 80, 60}));
  // Unlike a crop drag, the double-click reset stores no undo record.
  EXPECT_FALSE(f.s.current_undo());

  // Listed by handle index: left, top, right, bottom, then top left, top right, bottom left and
  // bottom right.
  const cursor_shape cursors[] = {cursor_shape::size_we,   cursor_shape::size_ns,
                                  cursor_shape::size_we,   cursor_shape::size_ns,
                                  cursor_shape::size_nwse, cursor_shape::size_nesw,
                                  cursor_shape::size_nesw, cursor_shape::size_nwse};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(f.input.crop_handle(k).cursor({0, 0}), cursors[k]) << k;
    EXPECT_EQ(f.input.crop_handle(k).tooltip({0, 0}), u"pvm_layer_crop");
  }
}

}  // namespace

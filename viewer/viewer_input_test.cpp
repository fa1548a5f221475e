// The viewer's hit test (info bar, news line, handles and their precedence), the drag choice
// for buttons, modifiers, paintable layers and selections, presses, clicks, the wheel with
// its kept view point, the cursor and the tooltip.
#include "viewer/viewer_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "viewer/input_test_support.h"
#include "viewer/viewer_drags.h"

namespace {

using input_testing::brush_layer;
using input_testing::sized_layer;
using input_testing::viewer_fixture;
using ui::point;
using vkr::viewer_input;

TEST(HandleSize, FollowsTheSmallerSide) {
  struct row {
    int w, h, size;
  } rows[] = {{60, 60, 20}, {60, 59, 10}, {59, 60, 10}, {30, 30, 10},
              {29, 100, 5}, {100, 29, 5}, {15, 15, 5},  {400, 300, 20}};
  for (const row& r : rows) EXPECT_EQ(vkr::handle_size(r.w, r.h), r.size) << r.w << "x" << r.h;
}

// An 80 x 60 layer at the centre (100, 50): frame {59, 19, 141, 81}, handle size 20 (s = 10);
// its crop of 40 x 30 lies at {80, 35, 120, 65} on screen.
struct hit_fixture : viewer_fixture {
  hit_fixture() {
    track_info& l = add(sized_layer(80, 60));
    l.crop_enabled = true;
    l.crop_width = 40;
    l.crop_height = 30;
    keys.set("s");
  }
  std::string what(point p) {
    ui::mouse_handler* h = input.hit_test(p, {100, 100}, {200, 160});
    if (!h) return "null";
    if (h == &input) return "body";
    if (h == &services.spot) return "spot";
    if (h == &services.news) return "news";
    for (int i = 0; i < 3; ++i)
      if (h == &input.scale_handle(i)) return i == 0 ? "scale xy" : i == 1 ? "scale x" : "scale y";
    const char* crops[] = {"left", "top", "right", "bottom", "tl", "tr", "bl", "br"};
    for (int i = 0; i < 8; ++i)
      if (h == &input.crop_handle(i)) return std::string("crop ") + crops[i];
    return "?";
  }
};

TEST(ViewerHitTest, CornersBeforeEdgesAndScaleBeforeCrop) {
  hit_fixture f;
  struct row {
    point p;
    const char* want;
  } rows[] = {
      // Scale corners reach 2 pixels outside the frame and s inside.
      {{57, 17}, "scale xy"},
      {{68, 28}, "scale xy"},
      {{69, 28}, "body"},
      {{56, 17}, "body"},
      {{140, 80}, "scale xy"},
      {{131, 71}, "scale xy"},
      // Edges: three pixels across the frame line, 2s along it about the centre.
      {{58, 50}, "scale x"},
      {{60, 40}, "scale x"},
      {{60, 60}, "body"},
      {{61, 50}, "body"},
      {{140, 50}, "scale x"},
      {{100, 18}, "scale y"},
      {{90, 80}, "scale y"},
      {{110, 80}, "body"},
      // Crop: corners win over edges; the right column is asked first.
      {{120, 50}, "crop right"},
      {{120, 64}, "crop br"},
      {{121, 64}, "crop right"},
      {{119, 36}, "crop tr"},
      {{100, 65}, "crop bottom"},
      {{80, 65}, "crop bl"},
      {{80, 50}, "crop left"},
      {{79, 35}, "crop tl"},
      {{100, 34}, "crop top"},
      {{100, 50}, "body"},
  };
  for (const row& r : rows) EXPECT_EQ(f.what(r.p), r.want) << r.p.x << "," << r.p.y;

  // A crop as large as the picture lies under the scale handles, which win.
  track_info& l = f.s.layer_at(0);
  l.crop_width = 80;
  l.crop_height = 60;
  EXPECT_EQ(f.what({60, 50}), "scale x");
  EXPECT_EQ(f.what({60, 21}), "scale xy");
  EXPECT_EQ(f.what({100, 21}), "crop top");
  EXPECT_EQ(f.what({60, 30}), "crop left");

  // Caps Lock latches Shift; without either, or with the crop off, the body answers.
  f.keys.set("C");
  EXPECT_EQ(f.what({57, 17}), "scale xy");
  f.keys.set("");
  EXPECT_EQ(f.what({57, 17}), "body");
  f.keys.set("s");
  l.crop_enabled = false;
  EXPECT_EQ(f.what({60, 30}), "body");
}

TEST(ViewerHitTest, SmallLayersSelectionsInfoBarAndNews) {
  hit_fixture f;
  // Several layers selected, or none: no handles.
  f.add(sized_layer(20, 20));
  f.select({0, 1});
  EXPECT_EQ(f.what({57, 17}), "body");
  f.select({});
  EXPECT_EQ(f.what({57, 17}), "body");
  // A layer shown smaller than 15 pixels either way has none: 20 x 20 at 70 % is 14 x 14.
  f.select({0});
  EXPECT_EQ(f.what({89, 39}), "scale xy");
  f.s.set_zoom(0.7);
  EXPECT_EQ(f.what({91, 41}), "body");
  f.s.set_zoom(1.0);

  // The info bar's strip (17 rows at the bottom) asks only the spots; below the viewer: null.
  ASSERT_TRUE(f.s.infobar_visible());
  EXPECT_EQ(f.what({10, 83}), "spot");
  EXPECT_EQ(f.what({150, 90}), "null");
  EXPECT_EQ(f.what({10, 100}), "null");
  EXPECT_EQ(f.what({10, 82}), "body");
  f.s.toggle_infobar();
  EXPECT_EQ(f.what({150, 90}), "body");
  EXPECT_EQ(f.input.client_size(), (point{200, 160}));

  // The news band of the empty viewer: (-160, -4) .. (160, 32) about the centre, with text.
  viewer_fixture e;
  auto what = [&](point p) {
    ui::mouse_handler* h = e.input.hit_test(p, {100, 100}, {200, 160});
    return h == &e.services.news ? "news" : h == &e.input ? "body" : "other";
  };
  EXPECT_STREQ(what({100, 50}), "body");
  e.services.news_line = u"news";
  EXPECT_STREQ(what({100, 50}), "news");
  EXPECT_STREQ(what({0, 46}), "news");
  EXPECT_STREQ(what({0, 45}), "body");
  EXPECT_STREQ(what({0, 82}), "body");
  EXPECT_STREQ(what({199, 81}), "news");
}

std::string drag_name(const std::shared_ptr<ui::drag_handler>& d) {
  if (!d) return "none";
  ui::drag_handler& h = *d;
  if (auto* b = dynamic_cast<vkr::pv_brush_drag_handler*>(&h))
    return b->erases() ? "erase" : "paint";
  if (auto* z = dynamic_cast<vkr::zoom_drag_handler*>(&h))
    return z->keeps_point() ? "zoom keep" : "zoom";
  const std::string n = typeid(h).name();
  for (const char* k : {"pan_drag", "volume_drag", "pv_frame_drag", "layer_drag", "crop_drag",
                        "pv_brush_size", "pv_brush_color"})
    if (n.find(k) != std::string::npos) return k;
  return n;
}

TEST(ViewerDragChoice, ButtonsModifiersPaintingAndSelection) {
  // Layer 1: an 80 x 60 picture at the centre with a 40 x 30 crop; layer 0: a paintable
  // brush canvas of 8 x 6 at (-60, 0), shown about (40, 50).
  struct row {
    int button;
    const char* keys;
    std::initializer_list<std::int32_t> selection;
    point p;
    const char* drag;
    int selected_after;  // -1: the selection stays
  } rows[] = {
      {0, "C", {1}, {100, 50}, "crop_drag", -1},
      {0, "C", {1}, {65, 25}, "layer_drag", -1},
      {0, "C", {0, 1}, {190, 5}, "layer_drag", -1},
      {0, "C", {}, {65, 25}, "none", -1},
      {0, "s", {1}, {100, 50}, "crop_drag", -1},
      {0, "s", {1}, {65, 25}, "layer_drag", -1},
      {0, "sa", {1}, {40, 50}, "layer_drag", 0},
      {0, "sa", {1}, {65, 25}, "layer_drag", 1},
      {0, "s", {1}, {40, 50}, "layer_drag", 0},
      {0, "s", {1}, {190, 5}, "none", 1},
      {0, "s", {0, 1}, {190, 5}, "layer_drag", -1},
      {0, "s", {}, {40, 50}, "layer_drag", 0},
      {0, "s", {}, {190, 5}, "none", -1},
      {0, "a", {1}, {65, 25}, "pan_drag", -1},
      {0, "a", {0}, {40, 50}, "pan_drag", -1},
      {0, "ac", {1}, {65, 25}, "pv_frame_drag", -1},
      {0, "", {1}, {65, 25}, "pv_frame_drag", -1},
      {0, "", {}, {65, 25}, "pv_frame_drag", -1},
      {0, "", {0}, {40, 50}, "paint", -1},
      {0, "c", {0}, {40, 50}, "pv_brush_size", -1},
      {0, "ca", {0}, {40, 50}, "pv_brush_color", -1},
      {1, "", {0}, {40, 50}, "erase", -1},
      {1, "", {1}, {65, 25}, "none", -1},
      {2, "a", {1}, {65, 25}, "zoom", -1},
      {2, "ac", {1}, {65, 25}, "zoom keep", -1},
      {2, "", {1}, {65, 25}, "pan_drag", -1},
      {2, "", {0}, {40, 50}, "pan_drag", -1},
      {2, "s", {1}, {40, 50}, "layer_drag", 0},
      {2, "s", {1}, {190, 5}, "none", 1},
      {2, "s", {0, 1}, {190, 5}, "layer_drag", -1},
      {2, "s", {}, {40, 50}, "none", -1},
  };
  for (const row& r : rows) {
    viewer_fixture f;
    track_info& picture = f.add(sized_layer(80, 60));
    picture.crop_enabled = true;
    picture.crop_width = 40;
    picture.crop_height = 30;
    f.add(brush_layer()).position_x = -60;
    f.select(r.selection);
    const auto before = f.s.selection();
    f.keys.set(r.keys);
    f.input.hit_test(r.p, {100, 100}, {200, 160});
    EXPECT_EQ(drag_name(f.input.create_drag_handler(r.button, r.p)), r.drag)
        << "button " << r.button << " keys '" << r.keys << "' at " << r.p.x << "," << r.p.y;
    if (r.selected_after < 0)
      EXPECT_EQ(f.s.selection(), before) << r.keys;
    else
      EXPECT_EQ(f.s.selection(), (std::set<std::int32_t>{r.selected_after})) << r.keys;
  }
}

TEST(ViewerPress, ClickDragOrDragOnMove) {
  struct row {
    bool paintable;
    int button;
    const char* keys;
    bool double_click;
    int result;
  } rows[] = {
      {true, 1, "c", false, ui::press_click},        {true, 1, "", false, ui::press_drag},
      {true, 0, "", true, ui::press_drag},           {true, 2, "s", false, ui::press_drag},
      {false, 1, "s", false, ui::press_click},       {false, 0, "s", true, ui::press_click},
      {false, 0, "C", true, ui::press_click},        {false, 0, "s", false, ui::press_drag},
      {false, 2, "C", false, ui::press_drag},        {false, 2, "", false, ui::press_drag},
      {false, 0, "", false, ui::press_drag_on_move}, {false, 0, "ca", true, ui::press_drag_on_move},
  };
  for (const row& r : rows) {
    viewer_fixture f;
    f.add(brush_layer());
    if (!r.paintable) f.select({});
    f.keys.set(r.keys);
    EXPECT_EQ(f.input.press(r.button, {100, 50}, r.double_click), r.result)
        << r.paintable << " " << r.button << " '" << r.keys << "' " << r.double_click;
  }
  // The cross shows over a paintable layer.
  viewer_fixture f;
  f.add(brush_layer());
  EXPECT_EQ(f.input.cursor({0, 0}), vkr::platform::cursor_shape::cross);
  f.select({});
  EXPECT_FALSE(f.input.cursor({0, 0}).has_value());
}

TEST(ViewerClick, MenuAddLayerAndTextEdit) {
  viewer_fixture f;
  f.add(sized_layer(80, 60));
  f.add(sized_layer(40, 20, track_info::st_text)).position_x = 40;  // about (140, 50)
  f.input.click(ui::right_button, {3, 4}, false);
  f.input.click(ui::left_button, {3, 4}, false);
  f.input.click(ui::middle_button, {3, 4}, true);
  f.input.click(ui::left_button, {140, 50}, true);
  f.keys.set("s");
  f.input.click(ui::left_button, {140, 50}, true);
  f.input.click(ui::left_button, {100, 50}, true);  // outside the selected text layer
  f.select({1});
  f.keys.set("C");
  f.input.click(ui::left_button, {100, 50}, true);  // an image layer
  f.select({0});
  f.input.click(ui::left_button, {121, 41}, true);
  EXPECT_EQ(f.services.calls,
            (std::vector<std::string>{"menu 3,4", "add_layer", "edit 0", "edit 0"}));
}

TEST(ViewerWheel, StepsAndTheKeptViewPoint) {
  viewer_fixture f;
  f.input.wheel({10, 10}, -240, 1);
  EXPECT_EQ(f.s.zoom_percent(), 40);
  f.input.wheel({10, 10}, -240, 0);
  EXPECT_EQ(f.s.zoom_percent(), 100);
  f.input.wheel({10, 10}, 119, 1);
  EXPECT_EQ(f.s.zoom_percent(), 100);
  EXPECT_EQ(f.s.pan(), (math::point2<double>{0, 0}));

  // With Ctrl the composition point under the pointer stays there, also with a pixel aspect:
  // q = (p - centre) / scale - pan on each axis.
  f.s.set_pixel_aspect(2.0);
  f.s.set_pan({3.5, -7.25});
  const point p{170, 12};
  auto under = [&] {
    return math::point2<double>{(p.x - 100) / f.s.zoom() - f.s.pan().x,
                                (p.y - 50) / f.s.vertical_zoom() - f.s.pan().y};
  };
  const auto q = under();
  f.keys.set("c");
  for (int amount : {120, 360, -480, -120}) {
    f.input.wheel(p, amount, 1);
    EXPECT_NEAR(under().x, q.x, 1e-9) << amount;
    EXPECT_NEAR(under().y, q.y, 1e-9) << amount;
  }
  EXPECT_EQ(f.s.zoom_percent(), 50);

  // keep_view_point at the viewer's centre leaves the pan.
  const auto pan = f.s.pan();
  const double scale = f.s.vertical_zoom();
  f.s.increase_zoom_factor();
  vkr::keep_view_point(f.s, {100, 100}, {100, 50}, pan, scale);
  EXPECT_EQ(f.s.pan(), pan);
}

TEST(ViewerTooltip, PixelInfoUnlessSwitchedOffOrAModifierHeld) {
  viewer_fixture f;
  if (!f.s.pv_tooltip_enabled()) f.s.toggle_pv_tooltip();
  EXPECT_EQ(f.input.tooltip({1, 1}), u"pixel");
  for (const char* k : {"s", "c", "a"}) {
    f.keys.set(k);
    EXPECT_EQ(f.input.tooltip({1, 1}), u"") << k;
  }
  f.keys.set("C");
  EXPECT_EQ(f.input.tooltip({1, 1}), u"pixel");
  f.s.toggle_pv_tooltip();
  EXPECT_EQ(f.input.tooltip({1, 1}), u"");
}

TEST(LayerAtPoint, HiddenOnlyWhenSelectedAndAtLeastThreePixels) {
  viewer_fixture f;
  f.add(sized_layer(1, 1));
  f.add(sized_layer(10, 10)).visible = false;  // index 0, over the tiny one
  f.select({});
  EXPECT_EQ(vkr::layer_at_point({101, 51}, f.s, {100, 50}), 1u);
  EXPECT_EQ(vkr::layer_at_point({99, 49}, f.s, {100, 50}), 1u);
  EXPECT_EQ(vkr::layer_at_point({102, 51}, f.s, {100, 50}), 2u);
  EXPECT_EQ(vkr::layer_at_point({104, 50}, f.s, {100, 50}), 2u);
  f.select({0});
  EXPECT_EQ(vkr::layer_at_point({104, 50}, f.s, {100, 50}), 0u);
  EXPECT_TRUE(vkr::point_in_current_layer({104, 50}, f.s, {100, 50}));
  EXPECT_FALSE(vkr::point_in_current_layer({105, 50}, f.s, {100, 50}));
  f.select({0, 1});
  EXPECT_EQ(vkr::layer_at_point({104, 50}, f.s, {100, 50}), 2u);
  EXPECT_FALSE(vkr::point_in_current_layer({100, 50}, f.s, {100, 50}));
}

}  // namespace

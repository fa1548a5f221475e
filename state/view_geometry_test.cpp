// View geometry: zoom steps, the mapping between composition and view pixels, the extent
// and zoom to fit, the reference size, and layer moves with their undo.
#include <gtest/gtest.h>

#include "state/layer_move_undo.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using state_testing::timed_layer;
using vkr::state;
using point = math::point2<std::int32_t>;

void set_zoom_percent(state& s, int z) { s.set_zoom((z + 0.5) / 100.0); }

TEST(ViewGeometry, ZoomSteps) {
  struct step {
    int from, up, down;
  };
  const step steps[] = {{1, 2, 1},      {2, 3, 1},      {9, 10, 8},      {10, 20, 9},
                        {15, 20, 10},   {45, 50, 40},   {50, 100, 40},   {75, 100, 50},
                        {99, 100, 50},  {100, 200, 50}, {120, 200, 100}, {200, 300, 100},
                        {250, 300, 200}};
  for (const step& c : steps) {
    state s;
    set_zoom_percent(s, c.from);
    ASSERT_EQ(s.zoom_percent(), c.from);
    s.increase_zoom_factor();
    EXPECT_EQ(s.zoom_percent(), c.up) << "up from " << c.from;
    set_zoom_percent(s, c.from);
    s.decrease_zoom_factor();
    EXPECT_EQ(s.zoom_percent(), c.down) << "down from " << c.from;
  }
  state s;
  s.set_zoom(0.004);
  EXPECT_EQ(s.zoom_percent(), 1);
  s.set_zoom(1.999);
  EXPECT_EQ(s.zoom_percent(), 199);
  s.set_pan({3, 4});
  s.reset_zoom_factor();
  EXPECT_EQ(s.zoom_percent(), 100);
  EXPECT_EQ(s.pan().x, 3);  // the pan stays
}

TEST(ViewGeometry, ImageToViewWithAspectAndPan) {
  state s;
  s.set_pixel_aspect(2.0);
  s.set_pan({0.5, -0.5});
  EXPECT_EQ(s.pan_rounded(), (point{1, -1}));
  // 10 x 2 + nearest(1) x 2 across, 10 + (-1) down.
  EXPECT_EQ(s.image_to_view({10, 10}), (point{22, 9}));
  point p{22, 9};
  s.view_to_image(p);  // no pan on the way back
  EXPECT_EQ(p, (point{11, 9}));

  set_zoom_percent(s, 50);
  s.set_pan({-2.5, 2.5});  // halves away from zero: (-3, 3)
  // x: nearest(7 x 1) + nearest(-3 x 1) = 4; y: nearest(7 x 0.5) + nearest(3 x 0.5) = 4 + 2.
  EXPECT_EQ(s.image_to_view({7, 7}), (point{4, 6}));

  s.set_mask_size(720, 576);
  EXPECT_EQ(s.displayed_mask_size(), (point{720, 576}));
  s.set_mask_transforms_enabled(true);
  EXPECT_EQ(s.displayed_mask_size(), (point{720, 288}));
}

TEST(ViewGeometry, ZoomToFitTogglesBetweenActualSizeAndFit) {
  state s;
  std::int32_t w, h;
  s.composition_extent(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(s.composition_bounds(), (math::rect{-160, -120, 160, 120}));

  track_info wide = timed_layer(0, 10);
  wide.width = 2000;
  wide.height = 500;
  s.add_layer(wide, false);
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 50);
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 100);
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 50);

  // A pan that is not exactly zero only recentres.
  s.reset_zoom_factor();
  s.set_pan({0.2, 0});
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 100);
  EXPECT_EQ(s.pan().x, 0);

  // An off-centre layer widens the extent on both sides; aspect correction widens it too.
  s.layer_at(0).position_x = 500;
  s.composition_extent(w, h);
  EXPECT_EQ(w, 3000);
  EXPECT_EQ(h, 500);
  EXPECT_EQ(s.composition_bounds(), (math::rect{-500, -250, 1500, 250}));
  s.set_pixel_aspect(2.0);
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 16);  // 1 / (3 x 2) of 100, truncated

  // Hidden layers: nothing to fit, and no bounds.
  s.layer_at(0).visible = false;
  s.reset_zoom_factor();
  s.composition_extent(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s.composition_bounds(), math::rect{});
  s.zoom_to_fit(1000, 500);
  EXPECT_EQ(s.zoom_percent(), 100);
  s.layer_at(0).visible = true;
  s.zoom_to_fit(0, 0);  // no room at all: the smallest zoom
  EXPECT_EQ(s.zoom_percent(), 1);
}

TEST(ViewGeometry, ReferenceLayerSize) {
  state s;
  EXPECT_EQ(s.reference_layer_size(), (point{0, 0}));
  track_info text = timed_layer(0, 10);
  text.kind = track_info::st_text;
  track_info bottom = timed_layer(0, 10);
  bottom.width = 640;
  bottom.height = 360;
  track_info empty = timed_layer(0, 10);
  empty.width = 0;
  s.add_layer(bottom, false);  // index 3
  s.add_layer(text, false);    // 2: skipped below the selection
  s.add_layer(empty, false);   // 1: no size
  s.add_layer(text, false);    // 0
  s.select_layer(0);
  EXPECT_EQ(s.reference_layer_size(), (point{360, 180}));
  s.select_layer(1);
  EXPECT_EQ(s.reference_layer_size(), (point{640, 360}));
  s.select_layer(3);
  EXPECT_EQ(s.reference_layer_size(), s.mask_size());
  s.toggle_layer_selected(1);
  EXPECT_EQ(s.reference_layer_size(), (point{0, 0}));
}

TEST(ViewGeometry, LayerMovesUndoAndRedo) {
  state s;
  track_info a = timed_layer(0, 10);
  a.width = 101;
  a.height = 51;
  s.add_layer(a, false);
  s.add_layer(timed_layer(0, 10), false);
  s.layer_select_all();

  s.nudge_selected_layers(1, 0);
  s.nudge_selected_layers(0, -1);
  EXPECT_EQ(s.layer_at(0).position_y, -1);
  EXPECT_EQ(s.undo_label(), u"undo_layer_move");
  s.undo();  // only the last nudge goes back
  EXPECT_EQ(s.layer_at(1).position_x, 1);
  EXPECT_EQ(s.layer_at(1).position_y, 0);
  EXPECT_EQ(s.undo_label(), u"redo_layer_move");
  s.undo();
  EXPECT_EQ(s.layer_at(1).position_y, -1);

  // The record follows the layers by id: another selection disables it.
  s.select_layer(1);
  EXPECT_FALSE(s.can_undo());
  s.layer_half_width_left();  // 101 pixels wide: half is 50
  EXPECT_EQ(s.layer_at(1).position_x, -49);
  s.layer_half_height_down();
  EXPECT_EQ(s.layer_at(1).position_y, 24);
  s.undo();
  EXPECT_EQ(s.layer_at(1).position_y, -1);
  s.layer_half_height_up();
  s.layer_half_width_right();
  EXPECT_EQ(s.layer_at(1).position_x, 1);

  s.reset_layer_position();
  EXPECT_EQ(s.layer_at(1).position_x, 0);
  EXPECT_EQ(s.layer_at(1).position_y, 0);
  const auto before = s.current_undo();
  s.reset_layer_position();  // already at the centre: the previous record stays
  EXPECT_EQ(s.current_undo(), before);
  s.undo();
  EXPECT_EQ(s.layer_at(1).position_x, 1);
  EXPECT_EQ(s.layer_at(1).position_y, -26);

  // Nothing moves, and nothing is recorded, without a single selection.
  s.layer_select_none();
  s.nudge_selected_layers(5, 5);
  s.layer_half_width_left();
  EXPECT_EQ(s.current_undo(), before);
  EXPECT_EQ(s.layer_at(1).position_x, 1);
}

}  // namespace

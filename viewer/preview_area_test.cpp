// The viewer's paint: golden canvases with and without an external output larger than the
// view, the choice of the composition target, what is handed to the output, the info bar
// and the hooks, when handles show, and the player state behind the viewer.
#include "viewer/preview_area.h"

#include <gtest/gtest.h>

#include "state/state.h"
#include "viewer/compose_test_support.h"
#include "viewer/input_test_support.h"
#include "viewer/state_view.h"
#include "viewer/viewer_input.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using test::fake_compose_state;
using test::fake_frame_output;

struct recording_hooks : preview_hooks {
  bool shift = false, foreground = true;
  std::vector<math::point2<int>> spots, edits;
  bool shift_latched() const override { return shift; }
  bool window_in_foreground() const override { return foreground; }
  void paint_info_spots(img::image&, math::point2<int> o) override { spots.push_back(o); }
  void paint_mask_edit(img::image&, math::point2<int> o) override { edits.push_back(o); }
};

// A green background with a transparent mask of 4 x 2 at the centre of 12 x 8, and a layer
// of 2 x 2 far enough left to miss the view but not a 16-pixel-wide output frame.
struct scene {
  fake_compose_state state;
  fake_frame_output output;
  recording_hooks hooks;
  preview_area viewer{state, output, hooks};
  scene() {
    state.layers.clear();
    state.back = 2;
    state.mask = 1;
    state.mask_sz = {4, 2};
    track_info& l = state.add_layer(test::picture("BGRA", 2, 2, {{200}, {0}, {0}, {255}}), -7, 0);
    l.alpha_mode = img::alpha_type::ignore;
  }
};

// The green plane of the golden canvas: 76 where the mask darkens, 24 on its frame.
const bytes golden_green[8] = {
    bytes(12, 76),
    bytes(12, 76),
    {76, 76, 76, 24, 24, 24, 24, 24, 24, 76, 76, 76},
    {76, 76, 76, 24, 255, 255, 255, 255, 24, 76, 76, 76},
    {76, 76, 76, 24, 255, 255, 255, 255, 24, 76, 76, 76},
    {76, 76, 76, 24, 24, 24, 24, 24, 24, 76, 76, 76},
    bytes(12, 76),
    bytes(12, 76),
};

void expect_golden(const img::image& canvas) {
  for (int y = 0; y < 8; ++y) EXPECT_EQ(test::row(canvas, 1, y), golden_green[y]) << y;
  EXPECT_EQ(test::row(canvas, 0, 3), (bytes{0, 0, 0, 37, 0, 0, 0, 0, 37, 0, 0, 0}));
}

TEST(preview_area, golden_canvas_without_an_output) {
  scene s;
  img::image canvas = test::canvas(12, 8), output;
  s.viewer.draw_view(canvas, output, 0, 0);
  expect_golden(canvas);
  EXPECT_TRUE(s.output.frames.empty());
  EXPECT_EQ(output.width, 0);  // untouched
}

TEST(preview_area, golden_canvas_with_an_output_larger_than_the_view) {
  scene s;
  s.output.on = true;
  s.output.size = {16, 12};
  img::image canvas = test::canvas(12, 8), output;
  s.viewer.draw_view(canvas, output, 0, 0);
  // The view shows the output frame's centre, with the guides drawn over the view only.
  expect_golden(canvas);
  ASSERT_EQ(s.output.frames.size(), 1u);
  const img::image& sent = s.output.frames[0];
  EXPECT_EQ(sent.width, 16);
  EXPECT_EQ(sent.height, 12);
  EXPECT_EQ(output.width, 16);
  EXPECT_EQ(output.height, 12);
  // The layer at composition x -7 lies at output columns 0 and 1, rows 5 and 6; no guides.
  EXPECT_EQ(test::row(sent, 0, 5), (bytes{200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(test::row(sent, 1, 0), bytes(16, 255));
  // The next paint reuses the output image.
  const std::uint8_t* storage = output.planes[0].data();
  s.viewer.draw_view(canvas, output, 0, 0);
  EXPECT_EQ(output.planes[0].data(), storage);
  expect_golden(canvas);
}

TEST(preview_area, target_and_what_reaches_the_output) {
  struct row {
    bool running;
    math::point2<int> size;
    bool with_output_image;
    int sent_width, sent_height;  // 0: nothing sent
  };
  const row table[] = {
      {false, {16, 12}, true, 0, 0},   // no output runs: nothing handed on
      {true, {12, 8}, true, 12, 8},    // the view's own size: the canvas goes
      {true, {10, 6}, true, 12, 8},    // smaller: the canvas goes
      {true, {20, 4}, true, 20, 8},    // wider only: the larger of both sizes
      {true, {4, 9}, true, 12, 9},     // taller only
      {true, {16, 12}, false, 12, 8},  // a paint without an output image: the canvas goes
  };
  for (const row& r : table) {
    scene s;
    s.output.on = r.running;
    s.output.size = r.size;
    img::image canvas = test::canvas(12, 8), output;
    if (r.with_output_image)
      s.viewer.draw_view(canvas, output, 0, 0);
    else
      s.viewer.paint(canvas);
    expect_golden(canvas);
    if (!r.sent_width) {
      EXPECT_TRUE(s.output.frames.empty());
      continue;
    }
    ASSERT_EQ(s.output.frames.size(), 1u) << r.size.x;
    EXPECT_EQ(s.output.frames[0].width, r.sent_width) << r.size.x;
    EXPECT_EQ(s.output.frames[0].height, r.sent_height) << r.size.x;
  }
}

TEST(preview_area, info_bar_safe_area_and_hooks) {
  scene s;
  s.state.mask = 0;
  img::image canvas = test::canvas(12, 30), output;
  s.viewer.draw_view(canvas, output, 0, 0);
  EXPECT_EQ(test::row(canvas, 1, 12), bytes(12, 255));
  EXPECT_TRUE(s.hooks.spots.empty());
  ASSERT_EQ(s.hooks.edits.size(), 1u);  // the mask edit paints itself when edited
  EXPECT_EQ(s.hooks.edits[0], (math::point2<int>{6, 30}));

  s.state.infobar = true;
  s.viewer.draw_view(canvas, output, 0, 0);
  EXPECT_EQ(test::row(canvas, 1, 12), bytes(12, 255));
  const bytes bar = test::row(canvas, 1, 13);
  EXPECT_NE(bar, bytes(12, 255));
  EXPECT_EQ(test::row(canvas, 1, 29), bar);
  ASSERT_EQ(s.hooks.spots.size(), 1u);
  EXPECT_EQ(s.hooks.spots[0], (math::point2<int>{6, 30}));

  // Safe area type 0 draws nothing even with the mask overlay on; type 2 draws orange.
  s.state.infobar = false;
  s.state.mask = 1;
  s.state.mask_sz = {8, 8};
  s.viewer.draw_view(canvas, output, 0, 0);
  const img::image without = canvas;
  s.state.safe = 2;
  s.viewer.draw_view(canvas, output, 0, 0);
  EXPECT_NE(canvas, without);
  EXPECT_EQ(canvas.planes[2][15 * 12 + 6], overlay_colors::safe_area_orange.r);  // the cross
}

TEST(preview_area, when_handles_show) {
  struct row {
    bool layer_drag, pan_drag, shift, foreground, shown;
  };
  const row table[] = {
      {false, false, true, true, true},   {false, false, true, false, false},
      {false, true, true, true, false},   {true, true, false, false, true},
      {false, false, false, true, false},
  };
  for (const row& r : table) {
    scene s;
    s.viewer.layer_drag_active = r.layer_drag;
    s.viewer.pan_drag_active = r.pan_drag;
    s.hooks.shift = r.shift;
    s.hooks.foreground = r.foreground;
    EXPECT_EQ(s.viewer.handles_shown(), r.shown)
        << r.layer_drag << r.pan_drag << r.shift << r.foreground;
  }
  // A pan drag shows the grid and the pan marker.
  scene s;
  s.state.mask = 0;
  s.state.layers.clear();
  s.state.pictures.clear();
  s.state.back = 6;
  s.viewer.pan_drag_active = true;
  img::image canvas = test::canvas(200, 200), output;
  s.viewer.draw_view(canvas, output, 0, 0);
  // The marker's cross left of and above the centre (the pan's tooltip lies right and below).
  EXPECT_EQ(canvas.planes[2][100 * 200 + 90], overlay_colors::pan_lines.r);
  EXPECT_EQ(canvas.planes[2][90 * 200 + 100], overlay_colors::pan_lines.r);
  // The grid's line through the centre column, behind the transparent background.
  EXPECT_NE(canvas.planes[2][30 * 200 + 100], canvas.planes[2][30 * 200 + 101]);
}

TEST(state_view, reads_the_player_state) {
  state st;
  state_view v(st);
  EXPECT_EQ(v.layer_count(), 0);
  EXPECT_EQ(v.fps(), 25.0);
  EXPECT_EQ(v.mask_type(), 0);  // the overlay is hidden
  st.toggle_mask();
  EXPECT_EQ(v.mask_type(), st.mask_type());
  EXPECT_EQ(v.safe_area_type(), st.safe_area_type());
  EXPECT_EQ(v.mask_size(), (math::point2<int>{720, 576}));
  st.set_pan({2.5, -1e300});
  EXPECT_EQ(v.pan_rounded(), (math::point2<int>{3, -view_limit}));
  EXPECT_EQ(v.image_to_view({4, 0}), (math::point2<int>{7, -view_limit}));
  st.set_back_color_index(state::back_color_custom);
  st.set_back_color({255, 1, 2, 3});
  EXPECT_EQ(v.back_color_type(), state::back_color_custom);
  EXPECT_EQ(v.custom_back_color(), (lib::color{255, 1, 2, 3}));

  track_info a, b;
  a.name = "a";
  b.name = "b";
  st.add_layer(a, false);
  st.add_layer(b, false);
  EXPECT_EQ(v.layer_count(), 2);
  EXPECT_EQ(v.layer(0).name, "b");
  st.layer_select_all();
  EXPECT_EQ(v.selected_layers(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(v.selected_layer_index(), 2);
  EXPECT_EQ(v.index_of_layer_id(-5), 2);

  // The whole paint over the real state: an empty frame of two layers without pictures.
  st.set_pan({0, 0});
  null_frame_output none;
  preview_hooks hooks;
  preview_area viewer(v, none, hooks);
  img::image canvas = test::canvas(64, 48), output;
  viewer.draw_view(canvas, output, 1, 1);
  // The custom background; the 720 x 576 mask and its safe area lie around the view.
  EXPECT_EQ(canvas.planes[2][0], 1);
  EXPECT_EQ(canvas.planes[0][0], 3);
  EXPECT_EQ(canvas.planes[2][24 * 64 + 32], overlay_colors::safe_area_blue.r);  // the cross
}

TEST(process_viewer, the_factory_paints_a_given_state) {
  state st;
  st.set_back_color_index(state::back_color_blue);
  const std::shared_ptr<ui::view_area> viewer = make_preview_area(st);
  img::image canvas = test::canvas(32, 24), output;
  viewer->draw_view(canvas, output, 0, 0);
  EXPECT_EQ(canvas.planes[0][0], 255);
  EXPECT_EQ(canvas.planes[2][0], 0);
  // It answers through its own input: the body at an ordinary point, nothing below it.
  input_testing::held_keys none;
  viewer_input* input = viewer_input_of(viewer.get());
  ASSERT_TRUE(input);
  EXPECT_EQ(viewer->hit_test({1, 1}, {16, 24}, {32, 24}), input);
  EXPECT_EQ(viewer->hit_test({1, 24}, {16, 24}, {32, 24}), nullptr);
  EXPECT_EQ(input->extent(), (ui::point{16, 24}));
  EXPECT_EQ(viewer_input_of(nullptr), nullptr);
  // Its drags switch the viewer's own flags, which the paint reads.
  auto drag = input->create_drag_handler(ui::middle_button, {1, 1});
  ASSERT_TRUE(drag);
  drag->begin({1, 1});
  EXPECT_TRUE(dynamic_cast<preview_area&>(*viewer).pan_drag_active);
  drag->end({1, 1});
  EXPECT_FALSE(dynamic_cast<preview_area&>(*viewer).pan_drag_active);
}

TEST(process_viewer, the_window_links_reach_its_input) {
  state st;
  const std::shared_ptr<ui::view_area> viewer = make_preview_area(st);
  viewer_services& services = viewer_input_of(viewer.get())->services();
  // Unlinked: opaque black, no text, no dialog.
  EXPECT_EQ(services.read_canvas_pixel({3, 4}), (lib::color{255, 0, 0, 0}));
  EXPECT_TRUE(services.format_pixel_info({3, 4}).empty());
  services.edit_text_layer(0);
  // ... and in the foreground, so Shift shows the selection frames.
  const preview_hooks& hooks_of_viewer = *viewer_input_of(viewer.get());
  EXPECT_TRUE(hooks_of_viewer.window_in_foreground());

  std::vector<std::size_t> edited;
  bool focused = false;
  viewer_links links;
  links.read_canvas_pixel = [](ui::point p) { return lib::color{255, std::uint8_t(p.x), 2, 1}; };
  links.pixel_info = [](ui::point p) { return p.y == 4 ? u"info" : u""; };
  links.edit_text_layer = [&](std::size_t i) { edited.push_back(i); };
  links.window_in_foreground = [&] { return focused; };
  EXPECT_TRUE(set_viewer_links(*viewer, std::move(links)));
  // The window's focus, asked at each paint.
  EXPECT_FALSE(hooks_of_viewer.window_in_foreground());
  focused = true;
  EXPECT_TRUE(hooks_of_viewer.window_in_foreground());
  EXPECT_EQ(services.read_canvas_pixel({3, 4}), (lib::color{255, 3, 2, 1}));
  EXPECT_EQ(services.format_pixel_info({3, 4}), u"info");
  services.edit_text_layer(2);
  EXPECT_EQ(edited, std::vector<std::size_t>{2});

  // A viewer of another kind has no links to take.
  preview_hooks hooks;
  state_view v(st);
  preview_area bare(v, process_frame_output(), hooks);
  EXPECT_FALSE(set_viewer_links(bare, {}));
}

TEST(process_viewer, paints_the_program_state_and_takes_new_hooks) {
  preview_area& viewer = process_viewer();
  EXPECT_EQ(&viewer, &process_viewer());
  EXPECT_FALSE(process_frame_output().running());
  recording_hooks hooks;
  viewer.set_hooks(hooks);
  img::image canvas = test::canvas(32, 24);
  viewer.paint(canvas);
  EXPECT_EQ(hooks.edits.size(), 1u);
  static preview_hooks none;  // the viewer outlives the test
  viewer.set_hooks(none);
}

}  // namespace
}  // namespace vkr

// Golden compositions: background and checkerboard, placement, crop and its margins,
// alpha-source fetches, side by side, adjustment layers, stereo, and bands on 1 and 4 threads.
#include "viewer/frame_composer.h"

#include <gtest/gtest.h>
#include <omp.h>

#include "color/composite.h"
#include "viewer/compose_test_support.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using test::fake_compose_state;
using test::fake_painters;

// One state runs through the whole test, so each step inherits the fields set before it. Alpha
// must read 0 for each table entry although the colours carry 255: painting the background leaves
// the composition itself transparent.
TEST(compose_frame, backgrounds_masks_and_the_checkerboard) {
  fake_compose_state state;
  state.layers.clear();
  fake_painters painters;
  // Set on this object alone, which only the last compose of the test uses; quiet and mask are
  // separate objects and keep the clip they are built with.
  painters.clip = {-1000, -1000, 1000, 1000};
  // The about box alone covers a small canvas; hide it by an empty about painter.
  struct no_about : fake_painters {
    // Zeroing the box picture makes it fully transparent, so the background under it can be read
    // back.
    void about_box(img::image& a, int) const override { a.fill_bgra(0, 0, 0, 0); }
  } quiet;
  // Type 6 is missing because it is the transparent background, checked by itself below. The entry
  // for 7 expects the custom colour held by the fake state.
  const std::pair<int, lib::color> table[] = {
      {0, {255, 0, 0, 0}},    {1, {255, 50, 50, 50}},  {2, {255, 0, 255, 0}},
      {3, {255, 0, 0, 255}},  {4, {255, 255, 0, 255}}, {5, {255, 255, 255, 255}},
      {7, {255, 54, 58, 69}},
  };
  for (const auto& [type, c] : table) {
    state.back = type;
    img::image image = test::canvas(16, 9);
    frame_composer(state, quiet).compose_frame(image, false, 0, 0);
    EXPECT_EQ(image.planes[0][5], c.b) << type;
    EXPECT_EQ(image.planes[1][5], c.g) << type;
    EXPECT_EQ(image.planes[2][5], c.r) << type;
    EXPECT_EQ(image.planes[3][5], 0) << type;
  }
  // Transparent: 8 x 8 cells of 203 and 255, none under the alpha view.
  state.back = 6;
  img::image image = test::canvas(16, 9);
  frame_composer(state, quiet).compose_frame(image, false, 0, 0);
  // The index is row * 16 + column, so these four read (0, 0), (8, 0), (0, 8) and (8, 8), one
  // pixel from each cell. The canvas is 9 high so that its last row already belongs to the second
  // row of cells.
  EXPECT_EQ(image.planes[0][0], 203);
  EXPECT_EQ(image.planes[1][8], 255);
  EXPECT_EQ(image.planes[2][8 * 16], 255);
  EXPECT_EQ(image.planes[2][8 * 16 + 8], 203);
  // The empty composition has alpha 0, so this view is black; a checkerboard drawn here would
  // leave 203 in the first pixel.
  state.view = view_alpha;
  frame_composer(state, quiet).compose_frame(image, false, 0, 0);
  EXPECT_EQ(image.planes[0][0], 0);
  // A mask narrower than the view: black outside, the background inside; a snapshot keeps
  // the background everywhere.
  state.view = 9;
  state.back = 5;
  struct masked : no_about {
    // The right edge is exclusive: on the 16 pixel canvas columns 2 to 13 stay inside, which gives
    // two black pixels at either end of the row.
    math::rect mask_clip(const img::image& i, const compose_state&) const override {
      return {2, 0, i.width - 2, i.height};
    }
  } mask;
  frame_composer(state, mask).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 1, 0),
            (bytes{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
  // Column 0 lies outside the mask and must still be white. Time 3.7 belongs to frame 3, so the
  // number is rounded down, not to the nearest.
  frame_composer(state, mask).render_composition(image, 3.7);
  EXPECT_EQ(image.planes[1][0], 255);
  EXPECT_EQ(image.frame_number, 3);
  // With no layers the about box is drawn at the centre.
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  // The plain fake fills its about box with 40 in blue; without the box this pixel would not have
  // that value.
  EXPECT_EQ(image.planes[0][0], 40);
}

TEST(compose_frame, places_layers_by_their_centre_and_position) {
  fake_compose_state state;
  fake_painters painters;
  state.add_layer(test::picture("BGR", 2, 2, {{10, 20, 30, 40}, {1}, {2}}), 1, 0);
  img::image image = test::canvas(8, 6);
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  // Centre (4, 3) + (1, 0); the picture's centre (1, 1): top-left at (4, 2).
  EXPECT_EQ(test::row(image, 0, 2), (bytes{0, 0, 0, 0, 10, 20, 0, 0}));
  EXPECT_EQ(test::row(image, 0, 3), (bytes{0, 0, 0, 0, 30, 40, 0, 0}));
  EXPECT_EQ(test::row(image, 3, 3), (bytes{0, 0, 0, 0, 255, 255, 0, 0}));
  // Parentheses matter here: bytes(8, 0) is eight zeros, while bytes{8, 0} would be the two values
  // 8 and 0.
  EXPECT_EQ(test::row(image, 0, 4), bytes(8, 0));
  // 200 % doubles it around the same point.
  state.layers[0].scale_x = state.layers[0].scale_y = 200;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 1), (bytes{0, 0, 0, 10, 10, 20, 20, 0}));
  EXPECT_EQ(test::row(image, 0, 4), (bytes{0, 0, 0, 30, 30, 40, 40, 0}));
}

TEST(compose_frame, crop_and_the_selected_layers_margins) {
  fake_compose_state state;
  fake_painters painters;
  track_info& l = state.add_layer(test::picture("BGR", 4, 1, {{200}, {200}, {200}}));
  // The 4 wide picture covers columns 2 to 5; a crop of 2 keeps its middle, columns 3 and 4, and
  // leaves one cropped pixel on each side.
  l.crop_enabled = true;
  l.crop_width = 2;
  l.crop_height = 1;
  img::image image = test::canvas(8, 1);
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 0, 200, 200, 0, 0, 0}));
  // Selected with handles: the cropped-away part at half opacity.
  state.selected = 0;
  frame_composer(state, painters).compose_frame(image, true, 0, 0);
  // The expected margin value comes from the compositor itself, at 50 % over an empty pixel, so
  // the test does not depend on how it rounds.
  img::image half = test::canvas(1, 1);
  img::composite(half, test::picture("BGR", 1, 1, {{200}, {200}, {200}}), {0, 0},
                 img::alpha_type::ignore, img::blend_type::normal, img::depth_blend_type::replace,
                 50);
  const std::uint8_t h = half.planes[0][0];
  // Were the reference 0 or 200, the row below could not tell half-opaque margins from missing or
  // full ones.
  EXPECT_GT(h, 0);
  EXPECT_LT(h, 200);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, h, 200, 200, h, 0, 0}));
}

TEST(compose_frame, alpha_sources_are_fetched_once_and_drawn_only_when_visible) {
  fake_compose_state state;
  fake_painters painters;
  track_info& matte = state.add_layer(test::picture("L", 2, 1, {{255, 0}}));
  matte.visible = false;
  const std::int32_t matte_id = matte.id;
  track_info& a = state.add_layer(test::picture("BGR", 2, 1, {{100}, {100}, {100}}));
  track_info& b = state.add_layer(test::picture("BGR", 2, 1, {{50}, {50}, {50}}));
  // Each picture is needed twice, as a layer and as the other's alpha, and the mutual reference
  // must neither loop nor fetch a picture a second time.
  a.alpha_source_id = b.id;  // each other's source
  b.alpha_source_id = a.id;
  a.alpha_source_channel = b.alpha_source_channel = 0;
  a.alpha_mode = b.alpha_mode = img::alpha_type::normal;
  img::image image = test::canvas(4, 1);
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(state.fetches[0], 1);
  EXPECT_EQ(state.fetches[1], 1);
  // New layers go in front, so index 0 is b, 1 is a and 2 is the matte. The lookup uses count
  // because [] would insert an entry for a layer that was not fetched.
  EXPECT_EQ(state.fetches.count(2), 0u);  // hidden and nobody's source
  // b's alpha from a's blue (100), a's from b's (50).
  EXPECT_EQ(state.layers[2].id, matte_id);
  // Column 1 is the left pixel of both layers. With alphas of about 50 / 255 and 100 / 255 neither
  // layer is opaque, so the value lies strictly between nothing and a's full 100.
  EXPECT_GT(image.planes[0][1], 0);
  EXPECT_LT(image.planes[0][1], 100);
  // Cleared so that the counts below belong to the second compose alone, in which b is hidden and
  // has stopped being a's source.
  state.fetches.clear();
  state.layers[1].alpha_source_id = matte_id;
  state.layers[1].alpha_source_channel = 0;
  state.layers[0].visible = false;
  state.layers[0].alpha_source_id = 0;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(state.fetches[2], 1);
  EXPECT_EQ(state.fetches.count(0), 0u);
  // a masked by the hidden matte, which is not drawn: its left pixel full (the engine's
  // normal alpha weighs 255 as 255 / 256), its right one not at all.
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 99, 0, 0}));
}

TEST(compose_frame, side_by_side_sources_split_into_the_eyes) {
  fake_compose_state state;
  fake_painters painters;
  track_info& l = state.add_layer(test::picture("BGR", 5, 1, {{1, 2, 3, 4, 5}, {0}, {0}}));
  // Half of 5 in whole pixels is 2, so the left eye gets 1, 2 and the right eye 3, 4, each placed
  // around the centre of the canvas as a picture 2 wide.
  l.target_view = tv_side_by_side_full;
  img::image image = test::canvas(8, 1);
  state.eye = 0;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 0, 1, 2, 0, 0, 0}));
  state.eye = 1;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 0, 3, 4, 0, 0, 0}));  // the odd 5 is lost
  // The half-width form is stretched back to twice its width, so the same two pixels now fill
  // columns 2 to 5.
  state.layers[0].target_view = tv_side_by_side_half;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 3, 3, 4, 4, 0, 0}));
}

TEST(compose_frame, eyes_combine_with_the_screen_parity_and_switch) {
  fake_compose_state state;
  fake_painters painters;
  state.add_layer(test::picture("BGR", 2, 4, {{10}, {10}, {10}})).target_view = tv_left;
  state.add_layer(test::picture("BGR", 2, 4, {{200}, {200}, {200}})).target_view = tv_right;
  state.eye = 2;
  state.stereo = 1;
  img::image image = test::canvas(2, 4);
  frame_composer(state, painters).compose_frame(image, false, 0, 1);
  // On a canvas 2 wide these indices are the first column of rows 0 to 3. A vertical parity of 1
  // puts row 0 on an odd screen row, which shows the right eye's 200.
  EXPECT_EQ((bytes{image.planes[0][0], image.planes[0][2], image.planes[0][4], image.planes[0][6]}),
            (bytes{200, 10, 200, 10}));
  state.switched = true;
  frame_composer(state, painters).compose_frame(image, false, 0, 1);
  EXPECT_EQ((bytes{image.planes[0][0], image.planes[0][2], image.planes[0][4], image.planes[0][6]}),
            (bytes{10, 200, 10, 200}));
  state.switched = false;
  state.stereo = 2;  // checkerboard: one pixel of horizontal parity swaps the cells
  frame_composer(state, painters).compose_frame(image, false, 1, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{200, 10}));
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{10, 200}));
}

TEST(compose_frame, an_adjustment_layer_corrects_what_lies_under_it) {
  fake_compose_state state;
  fake_painters painters;
  state.add_layer(test::picture("BGR", 4, 2, {{100}, {100}, {100}}));
  // The layer's own black must not appear: only its area counts, and inside it the 100 below is
  // inverted to 255 - 100 = 155.
  track_info& adj = state.add_layer(test::picture("BGR", 2, 2, {{0}, {0}, {0}}), 1, 0);
  adj.kind = track_info::st_adjustment;
  adj.invert_color = true;
  img::image image = test::canvas(8, 2);
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  // The base covers columns 2..5, the adjustment columns 4 and 5 (and 6, over nothing).
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 100, 100, 155, 155, 0, 0}));
  EXPECT_EQ(test::row(image, 1, 1), (bytes{0, 0, 100, 100, 155, 155, 0, 0}));
  // The adjustment layer was added last and so is index 0; at opacity 0 it must leave the base
  // untouched.
  state.layers[0].opacity = 0;
  frame_composer(state, painters).compose_frame(image, false, 0, 0);
  EXPECT_EQ(test::row(image, 0, 0), (bytes{0, 0, 100, 100, 100, 100, 0, 0}));
}

TEST(compose_frame, bands_on_one_and_four_threads_give_the_same_bytes) {
  fake_compose_state state;
  fake_painters painters;
  img::image base = test::picture("BGR", 40, 30, {{}, {}, {}});
  // The values wrap at 256 and differ by plane and position, so a band that starts at a wrong row
  // or column changes the bytes.
  for (int p = 0; p < 3; ++p)
    for (std::size_t k = 0; k < base.planes[std::size_t(p)].size(); ++k)
      base.planes[std::size_t(p)][k] = std::uint8_t(k * (p + 3) + p * 50);
  track_info& bottom = state.add_layer(base, -3, 2);
  bottom.scale_x = 150;
  bottom.flip_x = true;
  img::image over = test::picture("BGRA", 21, 17, {{90}, {180}, {30}, {}});
  for (std::size_t k = 0; k < over.planes[3].size(); ++k) over.planes[3][k] = std::uint8_t(k * 7);
  track_info& mid = state.add_layer(over, 5, -4);
  mid.alpha_mode = img::alpha_type::normal;
  mid.blend_mode = img::blend_type::screen;
  mid.opacity = 70;
  track_info& top = state.add_layer(base, 9, 9);
  top.alpha_source_id = bottom.id;
  top.alpha_source_channel = 1;
  top.alpha_source_range = 2;
  top.alpha_mode = img::alpha_type::normal;
  top.scale_y = 75;
  top.crop_enabled = true;
  top.crop_width = 20;
  top.crop_height = 14;
  top.border = true;
  state.selected = 0;
  // 41 rows do not divide evenly among four threads, so the bands differ in height and their edges
  // fall at uneven places in the scaled, flipped and cropped layers.
  img::image one = test::canvas(67, 41), four = test::canvas(67, 41);
  // The thread count outlives this test, so the earlier value is put back for the tests that
  // follow.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  frame_composer(state, painters).compose_frame(one, true, 0, 0);
  omp_set_num_threads(4);
  frame_composer(state, painters).compose_frame(four, true, 0, 0);
  omp_set_num_threads(threads);
  EXPECT_EQ(one.planes, four.planes);
  // Two black pictures would also be equal; this proves that something was drawn.
  EXPECT_NE(one.planes[0], bytes(one.planes[0].size(), 0));
}

}  // namespace
}  // namespace vkr

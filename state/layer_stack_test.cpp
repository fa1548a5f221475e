// The layer stack: adding layers and fitting the composition to the first, selection
// commands, reordering, duplication and splitting, deleting all and a new composition.
#include <gtest/gtest.h>

#include "audio/wave_context.h"
#include "state/stack_test_support.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using state_testing::fake_layers;
using state_testing::fake_shell;
using state_testing::fill;
using state_testing::names;
using state_testing::timed_layer;
using vkr::state;

using index_set = std::set<std::int32_t>;

// The head at 100 and the running playback give the fit something to reset. Five frames yield the
// minimum length of 10, while the work area ends with the layer at 5.
TEST(LayerStack, TheFirstLayerFitsTheComposition) {
  state s;
  s.set_current_frame(100);
  s.play_forward();
  track_info l = timed_layer(0, 5);
  l.native_rate = 2997;
  s.add_layer(l, false);
  EXPECT_EQ(s.length(), 10);
  EXPECT_EQ(s.work_area_in(), 0);
  EXPECT_EQ(s.work_area_out(), 5);
  EXPECT_EQ(s.current_frame(), 0.0);
  EXPECT_FALSE(s.is_playing());
  EXPECT_EQ(s.fps(), 2997);
  EXPECT_EQ(s.layer_at(0).rate, 2997);
  EXPECT_EQ(s.layer_at(0).crop_width, 64);  // an unset crop becomes the source size
  EXPECT_EQ(s.layer_at(0).crop_height, 32);
  EXPECT_EQ(s.selected_layer_index(), 0u);

  // A second layer past the end grows the length; the rate and work area stay.
  track_info longer = timed_layer(20, 300);
  // This rate differs from the first layer's: the fit runs for a first layer alone, so it must not
  // reach the composition.
  longer.native_rate = 5000;
  s.add_layer(longer, false);
  EXPECT_EQ(s.length(), 320);
  EXPECT_EQ(s.work_area_out(), 5);
  EXPECT_EQ(s.fps(), 2997);
  // One that ends inside changes only the stack and the selection.
  s.set_current_frame(7);
  s.add_layer(timed_layer(0, 30), false);
  EXPECT_EQ(s.length(), 320);
  EXPECT_EQ(s.current_frame(), 7.0);
  EXPECT_EQ(s.layer_count(), 3u);
  EXPECT_EQ(s.selection(), index_set{0});
}

// Rows give start and frame count, then the expected work area, length and head. A layer from -10
// to 20 is cut at 0; one from -50 to -30 lies wholly before the composition and yields the work
// area 0 to 1 with the minimum length.
TEST(LayerStack, FittingTable) {
  struct {
    std::int32_t start, frames, in, out, length;
    double head;
  } cases[] = {
      {0, 5, 0, 5, 10, 0},          {40, 60, 40, 100, 100, 40}, {-10, 30, 0, 20, 20, 0},
      {300, 1, 300, 301, 301, 300}, {-50, 20, 0, 1, 10, 0},
  };
  for (const auto& c : cases) {
    state s;
    s.add_layer(timed_layer(c.start, c.frames), false);
    EXPECT_EQ(s.work_area_in(), c.in) << c.start << " " << c.frames;
    EXPECT_EQ(s.work_area_out(), c.out) << c.start << " " << c.frames;
    EXPECT_EQ(s.length(), c.length) << c.start << " " << c.frames;
    EXPECT_EQ(s.current_frame(), c.head) << c.start << " " << c.frames;
  }
}

// The layer ending at 110 fits within 500, so length, work area and flag stay. In the second state
// 80 exceeds the fixed 50: the length grows and is no longer fixed, but the work area still ends
// at 50, because growing is not fitting.
TEST(LayerStack, AFixedLengthIsKeptUnlessTheLayerIsLonger) {
  state s;
  s.set_length(500, false);
  s.add_layer(timed_layer(10, 100), false);
  EXPECT_EQ(s.length(), 500);
  EXPECT_EQ(s.work_area_out(), 250);
  EXPECT_TRUE(s.length_fixed());
  state t;
  t.set_length(50, false);
  t.add_layer(timed_layer(0, 80), false);
  EXPECT_EQ(t.length(), 80);
  EXPECT_FALSE(t.length_fixed());
  EXPECT_EQ(t.work_area_out(), 50);
}

// The aspect is looked up by source size: 64 x 32 finds 2.0, while 10 x 32 finds nothing and the
// layer's own 3.0 gives way to 1.0. The one preload covers the work area 0 to 10 and carries the
// parallel flag.
TEST(LayerStack, DefaultAspectAndAutomaticPreload) {
  fake_layers layers;
  state s(nullptr, &layers);
  s.default_aspects()[{64, 32}] = 2.0;
  s.add_layer(timed_layer(0, 10), true);
  EXPECT_EQ(s.layer_at(0).pixel_aspect, 2.0);
  EXPECT_TRUE(layers.preloads.empty());
  s.toggle_automatic_preload();
  s.toggle_parallel_preload();
  track_info l = timed_layer(0, 10);
  l.width = 10;
  l.pixel_aspect = 3.0;
  s.add_layer(l, true);  // no aspect stored for the size: 1.0
  EXPECT_EQ(s.layer_at(0).pixel_aspect, 1.0);
  ASSERT_EQ(layers.preloads.size(), 1u);
  EXPECT_EQ(layers.preloads[0], (fake_layers::preload_call{s.layer_at(0).id, 0, 10, true}));
}

TEST(LayerStack, ALayerWithSoundOpensTheSoundOutput) {
  state_testing::fake_ring ring;
  // Closes an output that may have been left open, so the first check depends on this test alone.
  audio_output_close();
  state s;
  s.add_layer(timed_layer(0, 10), false);
  EXPECT_FALSE(audio_output_present());
  track_info l = timed_layer(0, 10);
  l.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>(4, 0));
  s.add_layer(l, false);
  EXPECT_TRUE(audio_output_present());
  // The position marks this output: reading 4800 back after the next layer shows that it was not
  // opened afresh.
  ring.device->set_play_position(4800);
  s.add_layer(l, false);  // an open output is kept
  std::uint32_t play = 0, write = 0;
  ASSERT_TRUE(audio_output_positions(play, write));
  EXPECT_EQ(play, 4800u);
}

TEST(LayerStack, SelectionCommands) {
  state s;
  fill(s, 5);
  s.select_layer(1);
  s.toggle_layer_selected(3);
  s.extend_selection_to(0);
  EXPECT_EQ(s.selection(), (index_set{0, 1, 2, 3}));
  s.select_layer(1);
  s.toggle_layer_selected(3);
  s.extend_selection_to(2);
  EXPECT_EQ(s.selection(), (index_set{1, 2}));
  s.layer_select_none();
  s.extend_selection_to(4);
  EXPECT_EQ(s.selection(), index_set{4});
  EXPECT_EQ(s.selected_layer_index(), 4u);

  // The commands change only the selection, so the rows share one stack of five. {1, 3}, {1, 2}
  // and {} have no single selected layer: up and previous then go to the last layer, down and next
  // to the first.
  struct {
    index_set before;
    void (state::*command)();
    index_set after;
  } cases[] = {
      {{1, 3}, &state::layer_select_up, {4}},
      {{1, 3}, &state::layer_select_down, {0}},
      {{2}, &state::layer_select_up, {1}},
      {{0}, &state::layer_select_up, {0}},
      {{4}, &state::layer_select_down, {4}},
      {{2}, &state::layer_select_down, {3}},
      {{}, &state::layer_select_up, {4}},
      {{}, &state::layer_select_down, {0}},
      {{2}, &state::layer_select_first, {0}},
      {{2}, &state::layer_select_last, {4}},
      {{1, 3}, &state::layer_select_all, {0, 1, 2, 3, 4}},
      {{4}, &state::select_next_wrapping, {0}},
      {{0}, &state::select_previous_wrapping, {4}},
      {{2}, &state::select_next_wrapping, {3}},
      {{2}, &state::select_previous_wrapping, {1}},
      {{1, 2}, &state::select_next_wrapping, {0}},
      {{1, 2}, &state::select_previous_wrapping, {4}},
  };
  int row = 0;
  for (const auto& c : cases) {
    // Toggling would take out an index left selected by the row before, so each row starts from
    // none.
    s.layer_select_none();
    for (auto i : c.before) s.toggle_layer_selected(i);
    (s.*c.command)();
    EXPECT_EQ(s.selection(), c.after) << "case " << row++;
  }

  state empty;
  // Index 2 names no layer here. The previous command returns early on an empty stack and leaves
  // it, while the next command goes through select_layer, which clears first.
  empty.toggle_layer_selected(2);
  empty.select_previous_wrapping();  // nothing: the selection stays
  EXPECT_EQ(empty.selection(), index_set{2});
  empty.select_next_wrapping();
  EXPECT_TRUE(empty.selection().empty());
  empty.select_layer(0);
  EXPECT_TRUE(empty.selection().empty());
}

TEST(LayerStack, Groups) {
  state s;
  fill(s, 5);
  s.layer_at(1).group_id = 7;
  s.layer_at(3).group_id = 7;
  s.layer_at(4).group_id = 8;
  s.select_layer(3);
  s.layer_select_group();
  EXPECT_EQ(s.selection(), (index_set{1, 3}));
  s.layer_select_group();  // several selected: nothing
  EXPECT_EQ(s.selection(), (index_set{1, 3}));
  s.select_layer(0);  // no group
  s.layer_select_group();
  EXPECT_EQ(s.selection(), index_set{0});
  EXPECT_EQ(s.index_of_layer_id(s.layer_at(2).id), 2u);
  EXPECT_EQ(s.index_of_layer_id(-9), 5u);
}

TEST(LayerStack, Reordering) {
  state s;
  fill(s, 5);
  const std::int32_t id = s.layer_at(1).id;
  s.move_layer(1, 3);
  EXPECT_EQ(names(s), "0 2 3 4 1 ");
  EXPECT_EQ(s.selection(), index_set{4});
  EXPECT_EQ(s.layer_at(4).id, id);
  s.move_layer(4, -4);
  EXPECT_EQ(names(s), "1 0 2 3 4 ");
  EXPECT_EQ(s.selection(), index_set{0});
  // Each pair breaks one bound: 0 + 5 and 0 - 1 land outside the stack, while -1 + 1 and 5 - 1
  // land inside but start from no layer.
  for (auto [i, n] : {std::pair{0, 5}, {0, -1}, {-1, 1}, {5, -1}}) {
    s.move_layer(i, n);
    EXPECT_EQ(names(s), "1 0 2 3 4 ") << i << " " << n;
  }
  s.move_layer(2, 0);
  EXPECT_EQ(s.selection(), index_set{2});
  s.layer_move_selected_up();
  EXPECT_EQ(names(s), "1 2 0 3 4 ");
  EXPECT_EQ(s.selection(), index_set{1});
  // The moved layer stays selected, so the second call carries on with it: 1 2 0 3 4 becomes 1 0 2
  // 3 4, then 1 0 3 2 4.
  s.layer_move_selected_down();
  s.layer_move_selected_down();
  EXPECT_EQ(names(s), "1 0 3 2 4 ");
  EXPECT_EQ(s.selection(), index_set{3});
  s.select_layer(4);
  s.layer_move_selected_down();
  s.select_layer(0);
  s.layer_move_selected_up();
  EXPECT_EQ(names(s), "1 0 3 2 4 ");
}

// Both copies go below index 3, the last selected one, in the order of their originals. The
// originals stay selected, the copies get ids of their own, and each copy adds a row.
TEST(LayerStack, DuplicatesStandBelowTheLastSelected) {
  state s;
  fill(s, 5);
  const std::int32_t rows = s.layer_rows_shown();
  s.select_layer(1);
  s.toggle_layer_selected(3);
  s.layer_duplicate();
  EXPECT_EQ(names(s), "0 1 2 3 1' 3' 4 ");
  EXPECT_EQ(s.selection(), (index_set{1, 3}));
  EXPECT_NE(s.layer_at(4).id, s.layer_at(1).id);
  EXPECT_NE(s.layer_at(5).id, s.layer_at(3).id);
  EXPECT_EQ(s.layer_rows_shown(), rows + 2);
  s.layer_select_none();
  s.layer_duplicate();
  EXPECT_EQ(s.layer_count(), 7u);
}

TEST(LayerStack, SplittingAtTheCurrentFrame) {
  state s;
  track_info a = timed_layer(0, 100);
  a.name = "a";
  track_info b = timed_layer(50, 100);
  b.name = "b";
  s.add_layer(b, false);
  s.add_layer(a, false);  // a at 0, b at 1
  ASSERT_EQ(s.length(), 150);
  const std::int32_t a_id = s.layer_at(0).id;

  // The selected layer spans the frame: it is split.
  s.set_current_frame(30.7);
  EXPECT_TRUE(s.can_split_at_current_frame());
  s.layer_duplicate_and_split();
  ASSERT_EQ(s.layer_count(), 3u);
  EXPECT_EQ(s.layer_at(0).id, a_id);  // the upper part keeps the id and plays from 30
  EXPECT_EQ(s.layer_at(0).in_frame(), 30);
  EXPECT_EQ(s.layer_at(0).out_frame(), 100);
  EXPECT_NE(s.layer_at(1).id, a_id);
  EXPECT_EQ(s.layer_at(1).in_frame(), 0);
  EXPECT_EQ(s.layer_at(1).out_frame(), 30);
  EXPECT_EQ(s.selection(), index_set{0});

  // On the selected layer's in frame, the one other layer spanning it is taken.
  s.set_current_frame(30);
  EXPECT_EQ(s.layer_at(2).name, "b");
  // b now runs from 10 to 110 and spans 30. The parts of a run 30 to 100 and 0 to 30 and touch 30
  // only at an end, so b is the single candidate although it is not selected.
  s.layer_at(2).start_frame = 10;
  s.layer_duplicate_and_split();
  ASSERT_EQ(s.layer_count(), 4u);
  EXPECT_EQ(s.selection(), index_set{2});
  EXPECT_EQ(s.layer_at(2).name, "b");
  EXPECT_EQ(s.layer_at(2).in_frame(), 30);
  EXPECT_EQ(s.layer_at(3).out_frame(), 30);

  // Two layers span the frame and the selected one does not: nothing.
  s.select_layer(1);  // a's lower part, 0..30
  // At 60 both upper parts, a's from 30 to 100 and b's from 30 to 110, span the frame, and stack
  // order does not break the tie.
  s.set_current_frame(60);
  EXPECT_FALSE(s.can_split_at_current_frame());
  s.layer_duplicate_and_split();
  EXPECT_EQ(s.layer_count(), 4u);
  state empty;
  EXPECT_FALSE(empty.can_split_at_current_frame());
  empty.layer_duplicate_and_split();
}

TEST(LayerStack, DeleteAllAndNewComposition) {
  fake_shell shell;
  fake_layers layers;
  state s(&shell, &layers);
  fill(s, 3);
  s.set_current_frame(50);
  s.update_all_layers();
  // Each layer gets two calls, one for changes on disk and one for the frame shown, so three
  // layers make six. The update times hold one entry a layer, the head's 50.
  EXPECT_EQ(layers.updated.size(), 6u);
  EXPECT_EQ(layers.update_times, std::vector<double>(3, 50.0));
  s.set_default_fps(3000);
  s.set_default_back_color(5, {});
  s.set_default_frame_base(1);
  s.set_pan({3, 4});
  s.set_pixel_aspect(2.0);
  // new_composition keeps this length of 80 but not the work area start of 20 set next: the area
  // opens to 0 to 80 again.
  s.set_length(80, true);
  s.set_work_area_in(20);
  s.new_composition();
  EXPECT_EQ(s.layer_count(), 0u);
  EXPECT_FALSE(s.has_selection());
  EXPECT_EQ(shell.cache_clears, 1);
  EXPECT_EQ(s.fps(), 3000);
  EXPECT_EQ(s.back_color_index(), 5);
  EXPECT_EQ(s.frame_base(), 1);
  EXPECT_EQ(s.pan(), (math::point2<double>{0, 0}));
  EXPECT_FALSE(s.aspect_correction());
  EXPECT_EQ(s.length(), 80);
  EXPECT_EQ(s.work_area_in(), 0);
  EXPECT_EQ(s.work_area_out(), 80);
  EXPECT_EQ(s.current_frame(), 0.0);
  EXPECT_EQ(s.layer_rows_shown(), 0);
  s.layer_delete_all();  // with no layers it still clears the cache
  EXPECT_EQ(shell.cache_clears, 2);
  layers.updated.clear();
  s.update_all_layers();
  EXPECT_TRUE(layers.updated.empty());
}

}  // namespace

// The undo slot and its records: partial reverts of mode changes, painting without a
// canvas before, crop drags, and the deletion record with what it keeps of a layer.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <type_traits>

#include "audio/wave_context.h"
#include "state/stack_test_support.h"
#include "state/state.h"
#include "state/state_test_support.h"
#include "state/undo_records.h"

namespace {

using state_testing::fill;
using state_testing::names;
using state_testing::timed_layer;
using vkr::state;

// Widens one char at a time, which suits the plain ASCII keys used here. The tests compare labels
// with the keys themselves, so they count on translate giving the key back.
std::u16string text(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

img::blend_type blend(const state& s, std::size_t i) { return s.layer_at(i).blend_mode; }

// Records are also held through the base; destroying one must reach its own members.
static_assert(std::has_virtual_destructor_v<undo_action>);

TEST(Undo, AnEmptySlotDoesNothing) {
  state s;
  fill(s, 2);
  EXPECT_FALSE(s.can_undo());
  EXPECT_EQ(s.undo_label(), text("undo"));
  s.undo();
  // names puts a space after each layer's name, so one string checks both which layers exist and
  // their order.
  EXPECT_EQ(names(s), "0 1 ");
}

TEST(Undo, AModeChangeRevertsOnlyTheLayersThatStillHaveIt) {
  state s;
  fill(s, 4);
  // Layers 0, 1 and 2 went from their old modes to additive; layer 3 was not touched.
  std::map<std::int32_t, std::int32_t> old;
  const img::blend_type before[3] = {img::blend_type::normal, img::blend_type::difference,
                                     img::blend_type::normal};
  for (std::size_t i = 0; i < 3; ++i) {
    // The old modes come from the array above rather than from the layers, so each expected result
    // is fixed by the test.
    old[s.layer_at(i).id] = static_cast<std::int32_t>(before[i]);
    s.layer_at(i).set_blend_mode(static_cast<std::int32_t>(img::blend_type::add));
  }
  // Layer 3 holds the very mode the record looks for, but its id is not in the map; only that
  // lookup protects it from the undo.
  s.layer_at(3).set_blend_mode(static_cast<std::int32_t>(img::blend_type::add));
  s.set_undo(std::make_shared<undo_blend_mode_change>(
      old, static_cast<std::int32_t>(img::blend_type::add)));
  // Layer 1 changed by hand since.
  s.layer_at(1).set_blend_mode(static_cast<std::int32_t>(img::blend_type::multiply));
  // Layers 0 and 2 still hold add, and one such layer is enough for the record to apply.
  EXPECT_TRUE(s.can_undo());
  EXPECT_EQ(s.undo_label(), text("undo_blend_mode_change"));

  s.undo();
  EXPECT_EQ(blend(s, 0), img::blend_type::normal);
  EXPECT_EQ(blend(s, 1), img::blend_type::multiply);
  EXPECT_EQ(blend(s, 2), img::blend_type::normal);
  EXPECT_EQ(blend(s, 3), img::blend_type::add);  // not in the record
  EXPECT_EQ(s.undo_label(), text("redo_blend_mode_change"));
  ASSERT_TRUE(s.can_undo());

  // The redo expects each layer to hold its old mode. For layer 1 that is difference, but it holds
  // multiply, so it is passed over a second time.
  s.undo();  // redo
  EXPECT_EQ(blend(s, 0), img::blend_type::add);
  EXPECT_EQ(blend(s, 1), img::blend_type::multiply);
  EXPECT_EQ(blend(s, 2), img::blend_type::add);

  // Both remaining layers changed by hand too: nothing is left to undo, and applying
  // anyway changes nothing.
  s.layer_at(0).set_blend_mode(static_cast<std::int32_t>(img::blend_type::screen));
  s.layer_at(2).set_blend_mode(static_cast<std::int32_t>(img::blend_type::screen));
  EXPECT_FALSE(s.can_undo());
  // After an undo and a redo the pending step is an undo again, and the label says so even while
  // the command is unavailable.
  EXPECT_EQ(s.undo_label(), text("undo_blend_mode_change"));
  s.undo();
  EXPECT_EQ(blend(s, 0), img::blend_type::screen);
  EXPECT_EQ(blend(s, 1), img::blend_type::multiply);
  EXPECT_EQ(blend(s, 2), img::blend_type::screen);
  EXPECT_TRUE(s.current_undo() != nullptr);  // an inapplicable record stays
}

TEST(Undo, AlphaAndDepthRecordsWriteTheirOwnMode) {
  state s;
  fill(s, 1);
  track_info& l = s.layer_at(0);
  // The two modes get different nonzero values, so a record writing the wrong field would show in
  // the checks below.
  l.set_alpha_mode(2);
  l.set_depth_mode(1);
  s.set_undo(
      std::make_shared<undo_alpha_mode_change>(std::map<std::int32_t, std::int32_t>{{l.id, 0}}, 2));
  EXPECT_EQ(s.undo_label(), text("undo_alpha_mode_change"));
  s.undo();
  EXPECT_EQ(static_cast<int>(l.alpha_mode), 0);
  EXPECT_EQ(static_cast<int>(l.depth_mode), 1);
  // This takes the place of the alpha record, as the state has a single slot.
  s.set_undo(
      std::make_shared<undo_depth_mode_change>(std::map<std::int32_t, std::int32_t>{{l.id, 0}}, 1));
  EXPECT_EQ(s.undo_label(), text("undo_depth_mode_change"));
  s.undo();
  EXPECT_EQ(static_cast<int>(l.depth_mode), 0);
  EXPECT_EQ(static_cast<int>(l.alpha_mode), 0);
}

// A brush sequence of three frames of 4x2 pixels, selected.
track_info& brush_sequence(state& s) {
  track_info l = timed_layer(0, 3);
  l.kind = track_info::st_brush_sequence;
  l.source_frame_count = 3;
  l.length_scale = 1.0;
  l.width = 4;
  l.height = 2;
  l.frame_states.assign(3, 0);
  s.add_layer(l, false);
  // add_layer puts the new layer at index 0. The tests keep using this reference, so they add no
  // further layer while they hold it.
  return s.layer_at(0);
}

TEST(Undo, AStrokeOnAFrameWithoutCanvasLeavesNoneWhenUndone) {
  state s;
  track_info& l = brush_sequence(s);
  ASSERT_FALSE(l.has_canvas_at(1.0));
  // What the stroke does: take the frame's (new) canvas, keep a copy, paint.
  img::image* c = l.canvas_at(1.0);
  ASSERT_NE(c, nullptr);
  // The false describes the frame before canvas_at gave it a canvas. The record copies the picture
  // here, ahead of the painting, so its copy lacks the stroke.
  s.set_undo(std::make_shared<undo_brush_stroke>(l.id, 1.0, false, *c));
  c->planes[0][3] = 200;
  EXPECT_EQ(s.undo_label(), text("undo_brush_stroke"));

  // The swap gives the layer the unpainted picture and the record the painted one; then the canvas
  // is removed, because the frame had none before.
  s.undo();
  EXPECT_FALSE(l.has_canvas_at(1.0));
  EXPECT_EQ(s.undo_label(), text("redo_brush_stroke"));

  s.undo();  // redo brings the canvas back with the stroke
  ASSERT_TRUE(l.has_canvas_at(1.0));
  EXPECT_EQ(l.canvas_at(1.0)->planes[0][3], 200);
  // The whole picture is exchanged, its size included, so the width must still be the layer's 4.
  EXPECT_EQ(l.canvas_at(1.0)->width, 4);

  // Selecting another layer makes the record wait.
  s.layer_select_none();
  EXPECT_FALSE(s.can_undo());
  // Called although can_undo is false, to show that apply checks the selection itself and leaves
  // the canvas alone.
  s.undo();
  EXPECT_TRUE(l.has_canvas_at(1.0));
}

TEST(Undo, ClearingACanvasComesBackAndGoesAgain) {
  state s;
  track_info& l = brush_sequence(s);
  l.canvas_at(2.0)->planes[1][0] = 77;
  // The record has to be built before the clearing, while the canvas still has the pixels to copy.
  s.set_undo(std::make_shared<undo_clear_canvas>(l.id, 2.0, *l.canvas_at(2.0)));
  l.clear_canvas(2.0);
  EXPECT_EQ(s.undo_label(), text("undo_clear_canvas"));

  s.undo();
  ASSERT_TRUE(l.has_canvas_at(2.0));
  EXPECT_EQ(l.canvas_at(2.0)->planes[1][0], 77);
  // The second call is the redo: the pixels return to the record and the frame loses its canvas
  // again.
  s.undo();
  EXPECT_FALSE(l.has_canvas_at(2.0));
  EXPECT_EQ(s.undo_label(), text("undo_clear_canvas"));
}

TEST(Undo, ACropDragAppliesOnlyWhileTheCropShowsTheDraggedRectangle) {
  state s;
  fill(s, 1);
  track_info& l = s.layer_at(0);
  l.crop_enabled = true;
  l.crop_x = 5, l.crop_y = 6, l.crop_width = 20, l.crop_height = 10;
  // The second rectangle equals the crop set above, so only crop_enabled decides whether the
  // record applies in the next steps.
  s.set_undo(std::make_shared<undo_layer_move_crop>(l.id, undo_layer_move_crop::rect{0, 0, 64, 32},
                                                    undo_layer_move_crop::rect{5, 6, 20, 10}));
  l.crop_enabled = false;
  EXPECT_FALSE(s.can_undo());
  s.undo();
  // Still the dragged value: the undo wrote nothing while the crop was off.
  EXPECT_EQ(l.crop_x, 5);
  l.crop_enabled = true;
  EXPECT_TRUE(s.can_undo());
  s.undo();
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ((std::array{l.crop_x, l.crop_y, l.crop_width, l.crop_height}),
            (std::array{0, 0, 64, 32}));
  EXPECT_EQ(s.undo_label(), text("redo_layer_move_crop"));
  // The redo is possible because the undo swapped the rectangles: the record now expects {0, 0,
  // 64, 32}, which is what the layer holds.
  s.undo();
  EXPECT_EQ((std::array{l.crop_x, l.crop_y, l.crop_width, l.crop_height}),
            (std::array{5, 6, 20, 10}));
}

TEST(Undo, DeletedLayersReturnAtTheirIndicesSelected) {
  state s;
  fill(s, 5);
  s.select_layer(1);
  // Adds index 3 to the selection, so the deletion takes two layers that are not neighbours and
  // the order of insertion matters.
  s.toggle_layer_selected(3);
  s.layer_delete_selected();
  EXPECT_EQ(names(s), "0 2 4 ");
  EXPECT_EQ(s.selection(), (std::set<std::int32_t>{1}));  // the old layer 2
  EXPECT_EQ(s.undo_label(), text("undo_delete_layers"));
  // Three layers are left, the count the record stored, even though the selection is no longer the
  // deleted one.
  ASSERT_TRUE(s.can_undo());

  s.undo();
  EXPECT_EQ(names(s), "0 1 2 3 4 ");
  EXPECT_EQ(s.selection(), (std::set<std::int32_t>{1, 3}));
  // Used up: no redo.
  EXPECT_EQ(s.current_undo(), nullptr);
  EXPECT_FALSE(s.can_undo());
  EXPECT_EQ(s.undo_label(), text("undo"));
}

TEST(Undo, ADeletionWaitsForTheLayerCountItLeft) {
  state s;
  fill(s, 3);
  s.select_layer(2);
  s.layer_delete_selected();
  EXPECT_EQ(s.undo_label(), text("undo_delete_layer"));
  // The deletion left two layers and this makes three, so the count no longer matches the record.
  s.add_layer(timed_layer(0, 10), false);
  EXPECT_FALSE(s.can_undo());
  s.undo();
  // Two remaining layers and the added one; a deletion undone by mistake would make four.
  EXPECT_EQ(s.layer_count(), 3u);
  EXPECT_NE(s.current_undo(), nullptr);  // kept, still waiting
}

TEST(Undo, ADeletedLayerKeepsItsSoundHeldInMemory) {
  // Bringing back a layer with sound may open the audio output, so the test sets up a fake ring
  // first.
  state_testing::fake_ring ring;
  state s;
  fill(s, 2);
  track_info embedded = timed_layer(0, 10);
  embedded.kind = track_info::st_embedded_audio;
  embedded.name = "sound";
  embedded.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>{1, 2, 3, 4});
  // The address is kept to show later that the same sound object returns, not another with equal
  // bytes.
  const wave_context* sound = embedded.audio.get();
  s.add_layer(embedded, false);
  // The layer gets a picture before it is deleted; otherwise the null check on the record below
  // would prove nothing.
  s.layer_at(0).current_image = std::make_shared<img::image>();
  s.layer_delete_selected();
  ASSERT_EQ(names(s), "0 1 ");
  // The slot holds the base type, so the cast is needed to reach layers(), and it also proves
  // which record the deletion stored.
  const auto* record = dynamic_cast<const undo_delete_layer*>(s.current_undo().get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->layers()[0].current_image, nullptr);  // no pictures kept

  s.undo();
  ASSERT_EQ(names(s), "sound 0 1 ");
  EXPECT_EQ(s.layer_at(0).audio.get(), sound);
  EXPECT_TRUE(s.layer_at(0).has_audio());
  EXPECT_EQ(s.layer_at(0).kind, track_info::st_embedded_audio);
}

TEST(Undo, AMovieThatNoLongerOpensComesBackAsALayerOfKindNone) {
  state_testing::fake_ring ring;
  state s;
  fill(s, 1);
  track_info movie = timed_layer(0, 10);
  movie.kind = track_info::st_avi;
  // Nothing can be opened at this path, so the reopening during the undo has to fail.
  movie.path = "/nonexistent/velkaro-undo-test.avi";
  movie.name = "movie";
  // Unlike the embedded sound in the test above, this one belongs to a kind with an open source,
  // so the record must let go of it.
  movie.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>(4, 0));
  s.add_layer(movie, false);
  s.layer_delete_selected();
  const auto* record = dynamic_cast<const undo_delete_layer*>(s.current_undo().get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->layers()[0].audio, nullptr);  // the movie's own, read again on reopen
  s.undo();
  ASSERT_EQ(names(s), "movie 0 ");
  // A failed reopening does not stop the undo: the layer returns to its place under its name, but
  // with kind none.
  EXPECT_EQ(s.layer_at(0).kind, track_info::st_none);
  EXPECT_EQ(s.selection(), (std::set<std::int32_t>{0}));
}

TEST(Undo, InsertingAtAnIndexSelectsItAndGrowsTheRows) {
  state s;
  fill(s, 2);
  // Read before the insertion, since the check below is for one row more than this.
  const std::int32_t rows = s.layer_rows_shown();
  track_info l = timed_layer(0, 10);
  l.name = "x";
  s.insert_layer_at(1, l);
  EXPECT_EQ(names(s), "0 x 1 ");
  EXPECT_EQ(s.selection(), (std::set<std::int32_t>{1}));
  EXPECT_EQ(s.layer_rows_shown(), rows + 1);
  // With three layers in the stack, 99 is cut down to 3, which is the position after the last one.
  s.insert_layer_at(99, l);  // past the end: appended
  EXPECT_EQ(names(s), "0 x 1 x ");
}

}  // namespace

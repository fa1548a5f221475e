// Timeline edits: trimming the start, fitting the length, the work-area boundaries,
// alignment at the play head, shifts and the position-after chain, with undo and redo.
#include <gtest/gtest.h>

#include <memory>

#include "state/state.h"
#include "state/state_test_support.h"
#include "state/timeline_undo.h"

namespace {

using state_testing::timed_layer;
using vkr::state;
using starts_t = std::vector<std::int32_t>;

starts_t starts(const state& s) {
  starts_t v;
  for (std::size_t i = 0; i < s.layer_count(); ++i) v.push_back(s.layer_at(i).start());
  return v;
}

TEST(TimelineEdits, TrimStart) {
  struct trim_case {
    std::int32_t length, in, out;
    double current;
    std::int32_t n;
    std::int32_t length_after, in_after, out_after;
    double current_after;
    std::int32_t start_after;
  };
  const trim_case cases[] = {
      {12, 0, 12, 0, 5, 10, 0, 10, 0, -2},           // cut to 2: ten frames stay
      {100, 0, 100, 30, -20, 120, 20, 120, 50, 20},  // grows at the front
      {100, 5, 6, 0, 10, 90, 0, 1, 0, -10},          // the work area runs off the start
      {100, 40, 80, 60.5, 30, 70, 10, 50, 30.5, -30},
  };
  for (const auto& c : cases) {
    state s;
    s.add_layer(timed_layer(0, c.length), false);
    ASSERT_EQ(s.length(), c.length);
    s.set_work_area_in(c.in);
    s.set_work_area_out(c.out);
    s.set_current_frame(c.current);
    s.trim_start(c.n);
    EXPECT_EQ(s.length(), c.length_after) << "trim " << c.n;
    EXPECT_EQ(s.work_area_in(), c.in_after) << "trim " << c.n;
    EXPECT_EQ(s.work_area_out(), c.out_after) << "trim " << c.n;
    EXPECT_EQ(s.current_frame(), c.current_after) << "trim " << c.n;
    EXPECT_EQ(s.layer_at(0).start(), c.start_after) << "trim " << c.n;
  }
  state s;
  s.set_length(12, false);
  EXPECT_EQ(s.clamped_length(3), 10);
  EXPECT_EQ(s.clamped_length(30), 30);
  EXPECT_EQ(s.clamped_trim(5), 2);
  EXPECT_EQ(s.clamped_trim(1), 1);
  EXPECT_EQ(s.clamped_trim(-7), -7);
}

TEST(TimelineEdits, LeadingGapAndFittedLength) {
  state s;
  s.trim_leading_gap();  // no layers: nothing
  s.fit_length_to_layers();
  EXPECT_EQ(s.length(), 250);

  track_info a = timed_layer(30, 100);
  a.set_in_point(10);
  s.add_layer(a, false);
  s.add_layer(timed_layer(50, 100), false);
  s.trim_leading_gap();  // by the earliest start (30), not the earliest in frame (40)
  EXPECT_EQ(starts(s), (starts_t{20, 0}));
  EXPECT_EQ(s.layer_at(1).in_frame(), 10);
  s.fit_length_to_layers();
  EXPECT_EQ(s.length(), 120);
  EXPECT_FALSE(s.length_fixed());

  // A layer before frame 0 moves everything later.
  s.layer_at(1).start_frame = -15;
  s.trim_leading_gap();
  EXPECT_EQ(starts(s), (starts_t{35, 0}));

  state t;
  t.add_layer(timed_layer(0, 4), false);
  t.add_layer(timed_layer(2, 5), false);
  t.set_length(200, false);
  t.fit_length_to_layers();
  EXPECT_EQ(t.length(), 10);
}

TEST(TimelineEdits, WorkAreaBoundaries) {
  struct boundary_case {
    std::vector<std::int32_t> layer_starts;
    std::int32_t in, in_after;
    std::int32_t out, out_after;
  };
  // Layers of 30 frames: in frame = start, out frame = start + 30.
  const boundary_case cases[] = {
      {{10, 40, 60}, 40, 10, 80, 90},
      {{50, 60},
       40,
       50,
       85,
       90},  // nothing earlier: the earliest in; nothing later: the latest out
      {{10, 20}, 200, 20, 45, 50},  // the in frame just below
  };
  for (const auto& c : cases) {
    state s;
    for (std::int32_t st : c.layer_starts) s.add_layer(timed_layer(st, 30), false);
    s.set_length(300, false);
    s.set_work_area_out(299);
    s.set_work_area_in(c.in);
    s.work_area_in_to_previous_boundary();
    EXPECT_EQ(s.work_area_in(), c.in_after);
    s.set_work_area_in(0);
    s.set_work_area_out(c.out);
    s.work_area_out_to_next_boundary();
    EXPECT_EQ(s.work_area_out(), c.out_after);
  }

  state s;
  s.add_layer(timed_layer(10, 30), false);
  s.add_layer(timed_layer(25, 30), false);
  s.add_layer(timed_layer(70, 30), false);
  s.set_length(300, false);
  s.set_work_area_in(3);
  s.set_work_area_out(4);
  s.layer_select_none();
  s.workarea_set_to_selection();  // no selection: nothing
  EXPECT_EQ(s.work_area_in(), 3);
  EXPECT_EQ(s.work_area_out(), 4);
  s.select_layer(1);
  s.toggle_layer_selected(2);
  s.workarea_set_to_selection();
  EXPECT_EQ(s.work_area_in(), 10);
  EXPECT_EQ(s.work_area_out(), 55);
}

// Two layers: index 0 from 5 for 20 frames with in point 3, index 1 from 40 for 10.
void two_layers(state& s) {
  s.add_layer(timed_layer(40, 10), false);
  track_info a = timed_layer(5, 20);
  a.set_in_point(3);
  s.add_layer(a, false);
  s.set_length(200, false);
  s.layer_select_all();
  s.set_current_frame(99.7);
}

TEST(TimelineEdits, AlignAtTheCurrentFrameWithUndoAndRedo) {
  struct align_case {
    state::align_edge edge;
    starts_t after;
  };
  const align_case cases[] = {{state::align_begin, {99, 99}},
                              {state::align_end, {79, 89}},
                              {state::align_in, {96, 99}},
                              {state::align_out, {79, 89}}};
  for (const auto& c : cases) {
    state s;
    two_layers(s);
    s.align_at_current(c.edge);
    EXPECT_EQ(starts(s), c.after) << "edge " << c.edge;
  }

  state s;
  two_layers(s);
  s.layer_align_begin();
  EXPECT_EQ(s.undo_label(), u"undo_align_at_current");
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{5, 40}));
  EXPECT_EQ(s.undo_label(), u"redo_align_at_current");
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{99, 99}));
  // Another selection, or starts moved since, disable it.
  s.select_layer(0);
  EXPECT_FALSE(s.can_undo());
  s.layer_select_all();
  EXPECT_TRUE(s.can_undo());
  s.shift_layer(1, 1);
  EXPECT_FALSE(s.can_undo());
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{99, 100}));

  // An empty selection still records (nothing to restore).
  s.layer_select_none();
  const auto before = s.current_undo();
  s.layer_align_out();
  EXPECT_NE(s.current_undo(), before);
  EXPECT_TRUE(s.can_undo());
}

TEST(TimelineEdits, ShiftsAndDragsInTime) {
  state s;
  s.add_layer(timed_layer(0, 30), false);
  s.add_layer(timed_layer(10, 30), false);
  s.select_layer(1);
  s.layer_shift_right();
  EXPECT_EQ(s.layer_at(1).start(), 1);
  const auto* r = dynamic_cast<const undo_move_in_timeline*>(s.current_undo().get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame_shift(), -1);
  EXPECT_EQ(r->place_shift(), 0);
  s.undo();
  EXPECT_EQ(s.layer_at(1).start(), 0);
  EXPECT_EQ(s.undo_label(), u"redo_move_in_timeline");
  s.undo();
  EXPECT_EQ(s.layer_at(1).start(), 1);
  s.layer_shift(0);  // no shift: nothing recorded
  EXPECT_EQ(s.current_undo().get(), r);

  // The timeline's drag of one layer to another place: back up and earlier, then again down.
  const std::int32_t id = s.layer_at(1).id;
  s.set_undo(std::make_shared<undo_move_in_timeline>(id, -4, -1));
  s.undo();
  EXPECT_EQ(s.layer_at(0).id, id);
  EXPECT_EQ(s.layer_at(0).start(), -3);
  EXPECT_EQ(s.selected_layer_index(), 0u);
  s.undo();
  EXPECT_EQ(s.layer_at(1).id, id);
  EXPECT_EQ(s.layer_at(1).start(), 1);
  s.set_undo(std::make_shared<undo_move_in_timeline>(id, 0, 1));  // no place below
  EXPECT_FALSE(s.can_undo());

  // Several layers dragged together.
  s.layer_select_all();
  s.set_undo(std::make_shared<undo_multiple_move_in_timeline>(s.selection(), 5));
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{15, 6}));
  EXPECT_EQ(s.undo_label(), u"redo_multiple_move_in_timeline");
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{10, 1}));
  s.select_layer(0);
  EXPECT_FALSE(s.can_undo());
}

TEST(TimelineEdits, PositionAfterChainsUpFromTheLowestWithUndoAndRedo) {
  state s;
  s.add_layer(timed_layer(0, 30), false);  // 3
  track_info b = timed_layer(0, 20);
  b.set_in_point(5);
  s.add_layer(b, false);                   // 2
  s.add_layer(timed_layer(0, 10), false);  // 1, not selected
  s.add_layer(timed_layer(0, 50), false);  // 0
  ASSERT_EQ(s.length(), 50);
  ASSERT_EQ(s.work_area_out(), 30);
  s.select_layer(0);
  s.toggle_layer_selected(2);
  s.toggle_layer_selected(3);
  ASSERT_TRUE(s.can_position_after());

  // Layer 2's in point goes to layer 3's end (30), then layer 0 follows layer 2 (45).
  s.layer_position_after();
  EXPECT_EQ(starts(s), (starts_t{45, 0, 25, 0}));
  EXPECT_EQ(s.length(), 95);
  EXPECT_EQ(s.work_area_out(), 95);
  EXPECT_EQ(s.undo_label(), u"undo_position_after");
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{0, 0, 0, 0}));
  EXPECT_EQ(s.length(), 50);
  EXPECT_EQ(s.work_area_out(), 30);
  EXPECT_FALSE(s.length_fixed());
  s.undo();
  EXPECT_EQ(starts(s), (starts_t{45, 0, 25, 0}));
  EXPECT_EQ(s.length(), 95);
  EXPECT_EQ(s.work_area_out(), 95);

  // One layer follows the one beneath it; the bottom layer has none.
  s.select_layer(1);
  ASSERT_TRUE(s.can_position_after());
  s.layer_position_after();
  EXPECT_EQ(s.layer_at(1).start(), 45);
  s.select_layer(3);
  EXPECT_FALSE(s.can_position_after());
  const auto before = s.current_undo();
  s.layer_position_after();
  EXPECT_EQ(s.current_undo(), before);
  EXPECT_EQ(s.layer_at(3).start(), 0);
  s.layer_select_none();
  EXPECT_FALSE(s.can_position_after());
}

TEST(TimelineEdits, StillLayersTakeTheWorkAreaAndTheMask) {
  state s;
  s.add_layer(timed_layer(0, 100), false);
  s.set_work_area_in(20);
  s.set_work_area_out(70);
  ASSERT_TRUE(s.selected_layer_is_still());
  s.layer_resize_to_workarea();
  const track_info& l = s.layer_at(0);
  EXPECT_EQ(l.start(), 20);
  EXPECT_EQ(l.length(), 50);
  EXPECT_EQ(l.in_frame(), 20);
  EXPECT_EQ(l.out_frame(), 70);
  s.layer_resize_to_timeline();
  EXPECT_EQ(l.start(), 0);
  EXPECT_EQ(l.out_frame(), 100);

  // A sequence is not still; only user-sized layers take the mask size.
  track_info seq = timed_layer(0, 100);
  seq.kind = track_info::st_sequence;
  s.add_layer(seq, false);
  EXPECT_FALSE(s.selected_layer_is_still());
  s.layer_resize_to_workarea();
  EXPECT_EQ(s.layer_at(0).start(), 0);
  s.set_mask_size(1920, 1080);
  s.layer_select_all();
  EXPECT_FALSE(s.can_resize_to_mask());
  s.select_layer(1);
  EXPECT_TRUE(s.can_resize_to_mask());
  s.layer_resize_to_mask();
  EXPECT_EQ(s.layer_at(1).width, 1920);
  EXPECT_EQ(s.layer_at(1).height, 1080);
}

}  // namespace

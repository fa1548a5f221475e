// The layer commands on the selection: the menu predicates over zero, one and two selected
// layers, the go-to targets, grouping, and the commands that walk every selected layer.
#include "state/selection_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layers/layer_cache_calls.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using state_testing::timed_layer;
using vkr::state;

// Layer 0: a watchable sequence with versions and a group, every flag set, caching on.
// Layer 1: an adjustment layer with its own caching off and every other flag clear.
void two_layers(state& s) {
  // The layer added last ends up at index 0, so the one meant as layer 1 has to be added first.
  track_info plain = timed_layer(0, 100);
  plain.caching_disabled = true;
  s.add_layer(plain, false);
  track_info seq = timed_layer(0, 100);
  seq.kind = track_info::st_sequence;
  // The folder does not exist, so no result can depend on files found on disk.
  seq.path = "/nonexistent/velkaro/seq/";
  seq.pattern = "a.????.exr";
  seq.source_frame_count = 100;
  seq.length_scale = 1.0;
  // One state per source frame, in step with the count of 100 set above.
  seq.frame_states.assign(100, 0);
  seq.versions = {"v001", "v002"};
  // Any id other than 0 makes the select-group predicate true for this layer.
  seq.group_id = 7;
  seq.auto_update = seq.flip_x = seq.flip_y = seq.visible = seq.crop_enabled = true;
  seq.transfer.set_cc_disabled(true);
  s.add_layer(seq, false);
}

// Checks every predicate against the same four selections, one table row per predicate, so that a
// predicate answering for the wrong layer or for several layers shows up by name.
TEST(SelectionCommands, PredicatesFollowTheSelectedLayer) {
  struct row {
    const char* name;
    std::function<bool(const state&)> predicate;
    // No selection, layer 0 alone, layer 1 alone, both.
    bool none, first, second, both;
  };
  // In the last column only "any selected" and "assign group" are true, since the others need
  // exactly one layer. "watching" is false throughout because neither layer has had its folder
  // watch switched on.
  const std::vector<row> rows = {
      {"one selected", vkr::one_layer_selected, false, true, true, false},
      {"any selected", vkr::any_layer_selected, false, true, true, true},
      {"watch", vkr::layer_watch_sequence_enabled, false, true, false, false},
      {"preload", vkr::layer_preload_into_cache_enabled, false, true, false, false},
      {"assign group", vkr::layer_assign_group_enabled, false, false, false, true},
      {"versions", vkr::layer_versions_enabled, false, true, false, false},
      {"select group", vkr::layer_select_group_enabled, false, true, false, false},
      {"disablecache", vkr::layer_disablecache_checked, false, false, true, false},
      {"autoupdate", vkr::layer_autoupdate_checked, false, true, false, false},
      {"watching", vkr::layer_watch_sequence_checked, false, false, false, false},
      {"flip x", vkr::layer_flip_x_checked, false, true, false, false},
      {"flip y", vkr::layer_flip_y_checked, false, true, false, false},
      {"visible", vkr::layer_visible_checked, false, true, true, false},
      {"disable cc", vkr::layer_disable_cc_checked, false, true, false, false},
      {"crop", vkr::layer_crop_checked, false, true, false, false},
  };
  state s;
  two_layers(s);
  // The visible row expects true for layer 1 as well, so the flag is set here explicitly.
  s.layer_at(1).visible = true;
  const std::vector<std::set<std::int32_t>> selections = {{}, {0}, {1}, {0, 1}};
  for (const row& r : rows) {
    // The order must match the selections above: none, layer 0, layer 1, both.
    const bool expected[4] = {r.none, r.first, r.second, r.both};
    for (std::size_t k = 0; k < selections.size(); ++k) {
      // The selection is built by toggling, so it has to start empty; an index left from the
      // previous round would be switched off instead of on.
      s.layer_select_none();
      for (const std::int32_t i : selections[k]) s.toggle_layer_selected(i);
      EXPECT_EQ(r.predicate(s), expected[k]) << r.name << ", selection " << k;
    }
  }
  // A stale index is no selected layer.
  s.layer_select_none();
  // Index 5 does not exist among the two layers but still enters the selection, which makes a
  // selection of one that names no layer.
  s.toggle_layer_selected(5);
  EXPECT_FALSE(vkr::one_layer_selected(s));
  EXPECT_FALSE(vkr::layer_visible_checked(s));
  // Caching off for everything disables preloading.
  s.select_layer(0);
  // Layer 0 allows preloading in the table above, so the global switch alone accounts for the
  // false that follows.
  s.toggle_disable_caching_globally();
  EXPECT_FALSE(vkr::layer_preload_into_cache_enabled(s));
}

// What the single-layer commands may change, to see that they changed nothing.
std::string snapshot(const state& s) {
  // The play state is part of the text because the go-to commands stop playback even when the head
  // would end up where it was.
  std::string t = std::to_string(s.current_frame()) + (s.is_playing() ? " playing" : "");
  for (std::size_t i = 0; i < s.layer_count(); ++i) {
    const track_info& l = s.layer_at(i);
    // The version string is included so that a version switch shows as well; requests to the frame
    // cache leave no trace here and need the recorder below.
    t += " |" + std::to_string(l.in_fraction) + "," + std::to_string(l.out_fraction) + "," +
         std::to_string(l.flip_x) + std::to_string(l.flip_y) + std::to_string(l.crop_enabled) +
         std::to_string(l.auto_update) + std::to_string(l.caching_disabled) +
         std::to_string(l.transfer.cc_disabled()) + std::to_string(l.visible) +
         std::to_string(l.is_watching_folder()) + "," + std::to_string(l.group_id) + "," +
         std::to_string(static_cast<int>(l.blend_mode)) + "," + l.version;
  }
  return t;
}

// Records what the layers ask of the frame cache.
class cache_recorder : public layer_cache_calls {
 public:
  // Installs itself as the layer cache for its lifetime and takes itself out again when destroyed,
  // so no pointer to a dead recorder remains. A test declares it before its state: locals are
  // destroyed in reverse order, so the state goes first and can still call it.
  cache_recorder() { set_layer_cache(this); }
  ~cache_recorder() override { set_layer_cache(nullptr); }
  void drop_file(const std::string& p) override { calls.push_back("file " + p); }
  void drop_folder(const std::string& p) override { calls.push_back("folder " + p); }
  void drop_stale(const std::string& p) override { calls.push_back("stale " + p); }
  void cancel_preloads(const cache_layer&) override { calls.push_back("cancel"); }
  // A request for frames 10 to 20 in steps of 1 is stored as "preload 10 20 1", so a test can tell
  // the kind of call from the first word.
  void start_preload(const cache_layer&, std::int32_t first, std::int32_t last,
                     std::int32_t step) override {
    calls.push_back("preload " + std::to_string(first) + " " + std::to_string(last) + " " +
                    std::to_string(step));
  }
  std::vector<std::string> calls;
};

TEST(SelectionCommands, SingleLayerCommandsNeedExactlyOneSelected) {
  // The commands that act on several layers, such as layer_toggle_visible and layer_assign_group,
  // are left out, because a selection of two would rightly change something.
  const std::vector<void (*)(state&)> single = {
      vkr::layer_go_to_begin,
      vkr::layer_go_to_end,
      vkr::layer_go_to_in,
      vkr::layer_go_to_out,
      vkr::layer_set_in_at_current,
      vkr::layer_set_out_at_current,
      vkr::layer_update_frame,
      vkr::layer_update_modified,
      vkr::layer_remove_from_cache,
      vkr::layer_toggle_disablecache,
      vkr::layer_toggle_autoupdate,
      vkr::layer_watch_sequence,
      vkr::layer_flip_x,
      vkr::layer_flip_y,
      vkr::layer_toggle_disable_cc,
      vkr::layer_toggle_crop,
      vkr::layer_preload_into_cache,
      vkr::layer_next_version,
      vkr::layer_previous_version,
  };
  cache_recorder cache;
  state s;
  two_layers(s);
  // A fractional position during playback makes a stray go-to visible twice over: the head would
  // land on a whole frame and playback would stop.
  s.set_current_frame(42.5);
  s.play_forward();
  cache.calls.clear();  // what starting playback asked for
  // The three ways to have no single selected layer: nothing, both layers, and the index 9, which
  // neither layer has.
  for (const std::set<std::int32_t>& selection :
       {std::set<std::int32_t>{}, std::set<std::int32_t>{0, 1}, std::set<std::int32_t>{9}}) {
    s.layer_select_none();
    for (const std::int32_t i : selection) s.toggle_layer_selected(i);
    // Taken once per selection and compared after each command, so a command that changes
    // something also fails those after it; the first number reported is the one to look at.
    const std::string before = snapshot(s);
    for (std::size_t k = 0; k < single.size(); ++k) {
      single[k](s);
      EXPECT_EQ(snapshot(s), before) << "command " << k;
    }
  }
  // Catches commands that leave the layers alone but still drop or preload frames, which the
  // snapshot cannot show.
  EXPECT_TRUE(cache.calls.empty());
  EXPECT_TRUE(s.is_playing());
}

TEST(SelectionCommands, GoToTargetsStopPlaybackAndStayInTheComposition) {
  state s;
  // This layer sets the composition length, which the last check needs as the limit of the head.
  s.add_layer(timed_layer(0, 40), false);  // composition length 40
  // Ten frames from frame 5, in at 2, out at 25: it loops two and a half times.
  track_info l = timed_layer(5, 10);
  // The fractions count in lengths of the layer: 0.2 of ten frames is 2, so the in point is 5 + 2
  // = 7, and 2.5 lengths are 25, so the out point is 30. The passes end at 15, 25 and 35, the last
  // being the go-to-end target.
  l.in_fraction = 0.2;
  l.out_fraction = 2.5;
  s.add_layer(l, false);
  struct row {
    void (*command)(state&);
    double frame;
  };
  for (const row& r : {row{vkr::layer_go_to_begin, 5}, row{vkr::layer_go_to_in, 7},
                       row{vkr::layer_go_to_out, 30}, row{vkr::layer_go_to_end, 35}}) {
    // Playback is restarted for each row because the command before it has stopped it.
    s.play_forward();
    r.command(s);
    EXPECT_EQ(s.current_frame(), r.frame);
    EXPECT_FALSE(s.is_playing());
  }
  // Beyond the composition the head stops at its length.
  s.layer_at(0).out_fraction = 4.0;
  vkr::layer_go_to_end(s);
  EXPECT_EQ(s.current_frame(), 40.0);
}

TEST(SelectionCommands, InAndOutAtTheCurrentFrameTruncate) {
  state s;
  s.add_layer(timed_layer(0, 100), false);
  // Both positions are chosen so that rounding would give another result, 13 and 61 instead of 12
  // and 60.
  s.set_current_frame(12.7);
  vkr::layer_set_in_at_current(s);
  EXPECT_EQ(s.layer_at(0).in_frame(), 12);
  s.set_current_frame(60.9);
  vkr::layer_set_out_at_current(s);
  EXPECT_EQ(s.layer_at(0).out_frame(), 60);
}

TEST(SelectionCommands, AssignGroupGoesAboveEveryGroupInUse) {
  struct row {
    std::vector<std::int32_t> groups;
    std::set<std::int32_t> selected;
    std::vector<std::int32_t> after;
  };
  // The first row has its highest id on an unselected layer, which must still count. In the second
  // nothing is in use, so the floor of 100 applies. In the fourth 99 + 1 meets that floor exactly,
  // and in the last the id stays at INT32_MAX instead of overflowing.
  const std::vector<row> rows = {
      {{0, 150, 3}, {0, 2}, {151, 150, 151}},    {{0, 0, 0}, {1, 2}, {0, 100, 100}},
      {{0, 150, 3}, {1}, {0, 150, 3}},  // one selected: nothing
      {{42, 99, 0}, {0, 1, 2}, {100, 100, 100}}, {{INT32_MAX, 0}, {0, 1}, {INT32_MAX, INT32_MAX}},
  };
  for (const row& r : rows) {
    state s;
    // Each new layer goes to index 0, so adding the ids back to front makes layer k carry
    // groups[k].
    for (auto g = r.groups.rbegin(); g != r.groups.rend(); ++g) {
      track_info l = timed_layer(0, 10);
      l.group_id = *g;
      s.add_layer(l, false);
    }
    // Adding a layer selects it, so that has to be cleared before the row's own selection is
    // toggled in.
    s.layer_select_none();
    for (const std::int32_t i : r.selected) s.toggle_layer_selected(i);
    vkr::layer_assign_group(s);
    std::vector<std::int32_t> got;
    for (std::size_t i = 0; i < s.layer_count(); ++i) got.push_back(s.layer_at(i).group_id);
    EXPECT_EQ(got, r.after) << r.groups[0] << " " << r.groups[1];
  }
}

TEST(SelectionCommands, VisibleAndDifferenceFlipEachSelectedLayer) {
  state s;
  for (int i = 0; i < 3; ++i) s.add_layer(timed_layer(0, 10), false);
  s.layer_at(0).visible = true;
  s.layer_at(1).visible = false;
  s.layer_at(0).set_blend_mode(static_cast<std::int32_t>(img::blend_type::normal));
  s.layer_at(1).set_blend_mode(static_cast<std::int32_t>(img::blend_type::add));
  s.select_layer(0);
  s.toggle_layer_selected(1);
  s.toggle_layer_selected(7);  // stale: skipped
  // Layer 0 is visible, but the selection has more than one index, so there is no single layer to
  // take the mark from.
  EXPECT_FALSE(vkr::layer_visible_checked(s));
  vkr::layer_toggle_visible(s);
  vkr::layer_toggle_difference(s);
  EXPECT_FALSE(s.layer_at(0).visible);
  EXPECT_TRUE(s.layer_at(1).visible);
  EXPECT_TRUE(s.layer_at(2).visible);  // not selected
  EXPECT_EQ(s.layer_at(0).blend_mode, img::blend_type::difference);
  // The toggle swaps normal and difference; another mode such as add is left as it was.
  EXPECT_EQ(s.layer_at(1).blend_mode, img::blend_type::add);
  // None of these commands records an undo step.
  EXPECT_EQ(s.current_undo(), nullptr);
}

TEST(SelectionCommands, PreloadCoversTheWorkAreaUnlessCachingIsOff) {
  cache_recorder cache;
  state s;
  two_layers(s);
  // One name for each of the 100 source frames, so that the frames of the work area have files to
  // load.
  s.layer_at(0).file_names.assign(100, "a.0000.exr");
  s.set_work_area_in(10);
  s.set_work_area_out(20);
  s.select_layer(0);
  vkr::layer_preload_into_cache(s);
  ASSERT_EQ(cache.calls.size(), 1u);
  // With position 0, rfind can match only at the very start, which makes this a prefix test; the
  // frame numbers are not compared.
  EXPECT_EQ(cache.calls[0].rfind("preload ", 0), 0u);
  s.toggle_disable_caching_globally();
  // Empties the record so that the final check sees only what the second preload command asks for.
  cache.calls.clear();
  vkr::layer_preload_into_cache(s);
  EXPECT_TRUE(cache.calls.empty());
}

TEST(SelectionCommands, SameSourceComparesKindAndEveryPathString) {
  track_info a = timed_layer(0, 10);
  a.kind = track_info::st_sequence;
  a.path = "/shots/a/";
  a.pattern = "f.????.exr";
  a.range_spec = "1-10";
  EXPECT_TRUE(vkr::same_source(a, a));
  // Each change touches one field and keeps the rest equal, including differences as small as
  // letter case or a trailing space.
  const std::vector<std::function<void(track_info&)>> changes = {
      [](track_info& l) { l.kind = track_info::st_image; },
      [](track_info& l) { l.path = "/shots/A/"; },
      [](track_info& l) { l.pattern = "f.????.exr "; },
      [](track_info& l) { l.range_spec.clear(); },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    // A fresh copy for every change, so that differences do not pile up and hide a field that is
    // not compared.
    track_info b = a;
    changes[k](b);
    EXPECT_FALSE(vkr::same_source(a, b)) << k;
  }
}

TEST(SelectionCommands, RestoreStartsWalksSelectionAndListTogether) {
  state s;
  for (int i = 0; i < 4; ++i) s.add_layer(timed_layer(0, 10), false);
  // Layers are picked in the order 1, 3, 0, but the selection is walked in ascending order as 0,
  // 1, 3, and that order decides which start goes where.
  s.select_layer(1);
  s.toggle_layer_selected(3);
  s.toggle_layer_selected(0);
  s.restore_selected_starts({5, 6});  // runs out before the selection
  EXPECT_EQ(s.layer_at(0).start(), 5);
  EXPECT_EQ(s.layer_at(1).start(), 6);
  EXPECT_EQ(s.layer_at(3).start(), 0);
  // 7, 8 and 9 go to layers 0, 1 and 3; 10 and 11 find no index, and the unselected layer 2 keeps
  // its start of 0.
  s.restore_selected_starts({7, 8, 9, 10, 11});  // the selection runs out first
  EXPECT_EQ((std::array{s.layer_at(0).start(), s.layer_at(1).start(), s.layer_at(2).start(),
                        s.layer_at(3).start()}),
            (std::array{7, 8, 0, 9}));
}

}  // namespace

// The layer commands on the selection and their menu predicates.
#include "state/selection_commands.h"

#include <algorithm>
#include <cstdint>

#include "layers/layer_arith.h"
#include "state/state.h"

namespace vkr {

namespace {

// Runs f on the selected layer when there is one.
template <class F>
void with_selected(state& s, F f) {
  if (track_info* l = selected_layer(s)) f(*l);
}

// Runs f on every selected layer that exists, in ascending index order.
template <class F>
void with_each_selected(state& s, F f) {
  // The selection can hold indices past the end of the layer list, and those are skipped: with
  // three layers and the selection {1, 7}, f runs once, on layer 1.
  for (const std::int32_t i : s.selection())
    if (i >= 0 && static_cast<std::size_t>(i) < s.layer_count())
      f(s.layer_at(static_cast<std::size_t>(i)));
}

// Asks f about the selected layer and gives false without calling f when there is none. The
// predicates built on it are therefore false for an empty, a multiple and a stale selection alike.
template <class F>
bool selected_answers(const state& s, F f) {
  const track_info* l = selected_layer(s);
  return l != nullptr && f(*l);
}

void go_to(state& s, std::int32_t frame) {
  // set_current_frame stops playback and keeps the head in 0..length.
  s.set_current_frame(static_cast<double>(frame));
}

}  // namespace

// The pointer goes into the state's own layer list, so it must not be kept across an insertion or
// removal of layers.
track_info* selected_layer(state& s) {
  // A missing single selection shows up as an index at or past the layer count, so this one
  // comparison covers every case that has no layer.
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

const track_info* selected_layer(const state& s) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

// The strings are compared as they stand, with no path normalisation: /shots/a/ and /shots/A/
// count as two sources, and so do two spellings of one folder.
bool same_source(const track_info& a, const track_info& b) {
  return a.kind == b.kind && a.path == b.path && a.pattern == b.pattern &&
         a.range_spec == b.range_spec;
}

// Pairs the starts with the selected indices in the selection's order and stops at the shorter of
// the two. With the selection {0, 1, 3} and starts {5, 6}, layers 0 and 1 get 5 and 6 and layer 3
// keeps its start.
void state::restore_selected_starts(const std::vector<std::int32_t>& starts) {
  auto value = starts.begin();
  for (auto i = selection_.begin(); i != selection_.end() && value != starts.end(); ++i) {
    if (*i >= 0 && static_cast<std::size_t>(*i) < layers_.size())
      layers_[static_cast<std::size_t>(*i)].start_frame = *value;
    // The value is used up even when its index names no layer, so later values stay with their own
    // indices: the selection {-1, 2} with starts {4, 8} gives layer 2 the start 8.
    ++value;
  }
}

// ---- actions

void layer_go_to_begin(state& s) {
  with_selected(s, [&](track_info& l) { go_to(s, l.start()); });
}
// Differs from the out point when the layer stops in the middle of a pass: ten frames from frame 5
// with the out point at frame 30 have begun a third pass, which ends at 35.
void layer_go_to_end(state& s) {
  with_selected(s, [&](track_info& l) { go_to(s, l.loop_end()); });
}
void layer_go_to_in(state& s) {
  with_selected(s, [&](track_info& l) { go_to(s, l.in_frame()); });
}
void layer_go_to_out(state& s) {
  with_selected(s, [&](track_info& l) { go_to(s, l.out_frame()); });
}

// The head can stand between two frames, while in and out points are whole frames. Truncating
// takes the frame the head has entered, so 12.7 gives 12.
void layer_set_in_at_current(state& s) {
  with_selected(s,
                [&](track_info& l) { l.set_in_frame(layer_arith::truncate(s.current_frame())); });
}
void layer_set_out_at_current(state& s) {
  with_selected(s,
                [&](track_info& l) { l.set_out_frame(layer_arith::truncate(s.current_frame())); });
}

void layer_update_frame(state& s) {
  with_selected(s, [&](track_info& l) { l.update_frame(s.display_frame()); });
}
void layer_update_modified(state& s) {
  with_selected(s, [](track_info& l) { l.update_modified(); });
}
// update_all takes no frame, so this addresses the layer as a whole, where layer_update_frame
// passes on the frame on display.
void layer_remove_from_cache(state& s) {
  with_selected(s, [](track_info& l) { l.update_all(); });
}
void layer_toggle_disablecache(state& s) {
  with_selected(s, [](track_info& l) { l.toggle_caching(); });
}
void layer_toggle_autoupdate(state& s) {
  with_selected(s, [](track_info& l) { l.auto_update = !l.auto_update; });
}
void layer_watch_sequence(state& s) {
  with_selected(s, [](track_info& l) { l.toggle_folder_watch(); });
}
void layer_flip_x(state& s) {
  with_selected(s, [](track_info& l) { l.flip_x = !l.flip_x; });
}
void layer_flip_y(state& s) {
  with_selected(s, [](track_info& l) { l.flip_y = !l.flip_y; });
}
// A mixed selection stays mixed: one visible and one hidden layer swap states instead of both
// ending up the same.
void layer_toggle_visible(state& s) {
  with_each_selected(s, [](track_info& l) { l.toggle_visible(); });
}
void layer_toggle_disable_cc(state& s) {
  with_selected(s, [](track_info& l) { l.toggle_cc_disabled(); });
}
void layer_toggle_crop(state& s) {
  with_selected(s, [](track_info& l) { l.crop_enabled = !l.crop_enabled; });
}

// The global switch is tested here as well as in layer_preload_into_cache_enabled, so a call that
// did not ask the predicate first still starts nothing.
void layer_preload_into_cache(state& s) {
  if (s.caching_disabled()) return;
  with_selected(s, [&](track_info& l) {
    l.preload(false, s.work_area_in(), s.work_area_out(), s.parallel_preload());
  });
}

// The outcome depends on each layer's own blend mode: normal becomes difference, while a layer set
// to add stays at add.
void layer_toggle_difference(state& s) {
  with_each_selected(s, [](track_info& l) { l.toggle_difference_blend(); });
}

void layer_assign_group(state& s) {
  if (s.selection_size() < 2) return;
  // Wide, so that a group id at the top of the range read from a file cannot overflow.
  std::int64_t group = 100;
  // All layers are scanned, not just the selected ones, so that the new id does not join them to
  // an unselected group. Ids 0, 150 and 3 give 151; ids 42, 99 and 0 give 100.
  for (std::size_t i = 0; i < s.layer_count(); ++i)
    group = std::max<std::int64_t>(group, std::int64_t{s.layer_at(i).group_id} + 1);
  // With INT32_MAX in use the sum is 2147483648, which the clamp brings back into the range of the
  // 32-bit id before the cast.
  const auto id = static_cast<std::int32_t>(std::min<std::int64_t>(group, INT32_MAX));
  with_each_selected(s, [id](track_info& l) { l.group_id = id; });
}

void layer_next_version(state& s) {
  with_selected(s, [](track_info& l) { l.next_version(); });
}
void layer_previous_version(state& s) {
  with_selected(s, [](track_info& l) { l.previous_version(); });
}
void layer_scan_for_new_versions(state& s) {
  with_each_selected(s, [](track_info& l) { l.scan_versions(); });
}

// ---- predicates

bool one_layer_selected(const state& s) { return selected_layer(s) != nullptr; }
bool any_layer_selected(const state& s) { return s.has_selection(); }

bool layer_watch_sequence_enabled(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.can_watch_folder(); });
}
// Needs both the global switch to allow caching and the selected layer to use the frame cache.
bool layer_preload_into_cache_enabled(const state& s) {
  return !s.caching_disabled() &&
         selected_answers(s, [](const track_info& l) { return l.uses_frame_cache(false); });
}
// Matches the minimum of two that layer_assign_group itself demands.
bool layer_assign_group_enabled(const state& s) { return s.has_several_selected(); }
// Looks only at whether the version list has entries, not at where the current version stands in
// it, so one answer serves both directions.
bool layer_versions_enabled(const state& s) {
  return selected_answers(s, [](const track_info& l) { return !l.versions.empty(); });
}
// Group id 0 stands for a layer in no group.
bool layer_select_group_enabled(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.group_id != 0; });
}

bool layer_disablecache_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.caching_disabled; });
}
bool layer_autoupdate_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.auto_update; });
}
bool layer_watch_sequence_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.is_watching_folder(); });
}
bool layer_flip_x_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.flip_x; });
}
bool layer_flip_y_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.flip_y; });
}
// With several layers selected the mark is off even if all of them are visible, although
// layer_toggle_visible still acts on each of them.
bool layer_visible_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.visible; });
}
bool layer_disable_cc_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.transfer.cc_disabled(); });
}
bool layer_crop_checked(const state& s) {
  return selected_answers(s, [](const track_info& l) { return l.crop_enabled; });
}

}  // namespace vkr

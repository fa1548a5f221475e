// The layer commands on the selection, with their menu predicates: go to a layer's ends,
// set its in and out points, drop or preload its frames, switch its flags, watch its
// folder, group the selected layers and switch versions. Single-layer commands act on the
// selected layer (exactly one valid index selected) and do nothing without one; none of
// them records an undo action. Interface thread only.
#pragma once

#include "layers/track_info.h"

namespace vkr {

class state;

// The layer at the one selected index, or null when none, several or a stale index.
track_info* selected_layer(state& s);
const track_info* selected_layer(const state& s);

// Whether two layers read the same source: kind, folder or file, pattern and frame list
// all equal byte for byte.
bool same_source(const track_info& a, const track_info& b);

// ---- actions

void layer_go_to_begin(state& s);
void layer_go_to_end(state& s);  // the end of the last started loop pass
void layer_go_to_in(state& s);
void layer_go_to_out(state& s);
void layer_set_in_at_current(state& s);
void layer_set_out_at_current(state& s);
void layer_update_frame(state& s);
void layer_update_modified(state& s);
void layer_remove_from_cache(state& s);
void layer_toggle_disablecache(state& s);
void layer_toggle_autoupdate(state& s);
void layer_watch_sequence(state& s);
void layer_flip_x(state& s);
void layer_flip_y(state& s);
void layer_toggle_visible(state& s);  // every selected layer flips its own flag
void layer_toggle_disable_cc(state& s);
void layer_toggle_crop(state& s);
void layer_preload_into_cache(state& s);  // over the work area
void layer_toggle_difference(state& s);   // every selected layer
// One new group id, above every id in use and at least 100, for two or more selected.
void layer_assign_group(state& s);
void layer_next_version(state& s);
void layer_previous_version(state& s);
void layer_scan_for_new_versions(state& s);  // every selected layer

// ---- enabled predicates

// Of every single-layer command without a predicate of its own.
bool one_layer_selected(const state& s);
// Of layer_toggle_visible and layer_scan_for_new_versions.
bool any_layer_selected(const state& s);
bool layer_watch_sequence_enabled(const state& s);
bool layer_preload_into_cache_enabled(const state& s);
bool layer_assign_group_enabled(const state& s);
// Of layer_next_version and layer_previous_version.
bool layer_versions_enabled(const state& s);
bool layer_select_group_enabled(const state& s);

// ---- check marks (false without a selected layer)

bool layer_disablecache_checked(const state& s);
bool layer_autoupdate_checked(const state& s);
bool layer_watch_sequence_checked(const state& s);
bool layer_flip_x_checked(const state& s);
bool layer_flip_y_checked(const state& s);
bool layer_visible_checked(const state& s);
bool layer_disable_cc_checked(const state& s);
bool layer_crop_checked(const state& s);

}  // namespace vkr

// The main command table: each row binds a name and help text to an operation of the one
// state, with the predicates that menus ask.
#include "commands/main_commands.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/field_values.h"
#include "commands/key_names.h"
#include "state/selection_commands.h"
#include "state/state.h"

namespace vkr {

namespace {

// Valid tab indices run from 0 to tab_count - 1; both functions below wrap at these ends, so the
// number has to match the tabs that select_tab accepts.
constexpr std::int32_t tab_count = 8;

}  // namespace

// The current tab is read from the state, but the change goes through the panel; the state is
// const here and is not written. From tab 7 the sum is 8, which wraps to 0.
void select_next_tab(const state& s, property_panel_tabs& panel) {
  const std::int32_t tab = s.pp_tab() + 1;
  panel.select_tab(tab >= tab_count ? 0 : tab);
}

// The mirror of select_next_tab: from tab 0 the difference is -1, which wraps to 7. The signed
// type matters, since the test relies on a negative value.
void select_previous_tab(const state& s, property_panel_tabs& panel) {
  const std::int32_t tab = s.pp_tab() - 1;
  panel.select_tab(tab < 0 ? tab_count - 1 : tab);
}

// Gathers the plain commands and those that take arguments into one list of name and help pairs,
// sorts it and writes each as a "--name" entry. Names are decorated with their shortcut before
// sorting, so the sort compares the displayed text, and help breaks ties.
void print_commands(const command_registry& commands, std::ostream& out) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& [name, help] : commands.list_commands()) {
    // A key code of 0 stands for no shortcut, and the name is then printed bare.
    const key_code key = commands.command_shortcut(name);
    rows.emplace_back(key != 0 ? name + " (" + shortcut_display_name(key) + ")" : name, help);
  }
  for (auto& row : commands.list_argument_commands()) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  // Rows whose help is exactly "~" are dropped at this point, which keeps internal commands out of
  // the printed list while they remain registered.
  for (const auto& [name, help] : rows)
    if (help != "~") out << "--" << name << "\n\n  " << help << "\n\n";
}

// Fills the registry by binding names to actions and predicates. The stored callables hold plain
// pointers to the registry, state, panel and glue, so those four objects must outlive any use of
// the commands. fields may be null, in which case the field commands are not registered.
void register_main_commands(command_registry& commands, state& s, property_panel_tabs& panel,
                            window_glue& glue, std::shared_ptr<field_values> fields) {
  using predicate = std::function<bool()>;
  // An omitted predicate is an empty std::function, which tests false, so its setter is not called
  // and the command keeps the registry's default. A row with a checked state but no enabled
  // condition passes {} in the enabled place. The reference returned lets a row set more, as undo
  // does with its text.
  const auto add = [&commands](const char* name, std::function<void()> action, const char* help,
                               predicate enabled = {}, predicate checked = {}) -> command_info& {
    command_info& c = commands.register_command(name, std::move(action), help);
    if (checked) c.set_checked(std::move(checked));
    if (enabled) c.set_enabled(std::move(enabled));
    return c;
  };
  // The helpers below copy this pointer into the callables they return. Their own parameters are
  // gone once they return, so the inner lambdas must capture by value and not by reference.
  state* const st = &s;
  // Accepts just the pointer type void (state::*)(), without arguments or a result. A method of
  // another shape needs a lambda of its own, as layer_shift does because it takes a frame count.
  const auto op = [st](void (state::*f)()) { return [st, f] { (st->*f)(); }; };
  // The same binding for free functions that take the state by reference, so an operation outside
  // the class can fill a row in the same way as a member.
  const auto free_op = [st](void (*f)(state&)) { return [st, f] { f(*st); }; };
  // Takes const members only, so a predicate built here cannot call a modifying method of the
  // state. ask_free keeps the same rule through its const state& parameter.
  const auto ask = [st](bool (state::*f)() const) { return [st, f] { return (st->*f)(); }; };
  const auto ask_free = [st](bool (*f)(const state&)) { return [st, f] { return f(*st); }; };
  // These three predicates are shared by many rows, each getting its own copy. They hold the state
  // pointer and not an answer, so each call looks at the state of that moment.
  const predicate any_selected = ask(&state::has_selection);
  const predicate one_selected = ask_free(&one_layer_selected);
  const predicate layers_exist = [st] { return st->layer_count() != 0; };
  window_glue* const window = &glue;
  // The counterparts of op and ask for operations that belong to the window glue instead of the
  // state.
  const auto win = [window](void (window_glue::*f)()) { return [window, f] { (window->*f)(); }; };
  const auto win_ask = [window](bool (window_glue::*f)() const) {
    return [window, f] { return (window->*f)(); };
  };

  // Help and fields.
  if (fields) register_field_commands(commands, fields);
  const command_registry* const registry = &commands;
  // The list is built when the command runs, not when it is registered, so it also contains the
  // rows added further down.
  add(
      "print_commands", [registry] { print_commands(*registry, std::cout); },
      "Prints all commands");

  // Transport, frame rate and work area.
  add("play_forward", op(&state::play_forward),
      "Start playing forward, or pause if already playing forward");
  add("play_backward", op(&state::play_backward),
      "Start playing backward, or pause if already playing backward");
  add("toggle_pause", op(&state::toggle_pause), "Pause or resume playing if already paused");
  add("reverse_playback_direction", op(&state::reverse_playback_direction),
      "Reverse playback direction");
  add("first_frame", op(&state::first_frame), "Go to first work area frame");
  add("next_frame", op(&state::next_frame), "Advance one frame");
  add("prev_frame", op(&state::prev_frame), "Go back one frame");
  add("last_frame", op(&state::last_frame), "Go to the last work area frame");
  add("toggle_repeat", op(&state::toggle_repeat), "Toggle repeat mode");
  add("increase_fps", op(&state::increase_fps), "Increase frames per second");
  add("decrease_fps", op(&state::decrease_fps), "Decrease frames per second");
  add("workarea_set_begin", op(&state::workarea_set_begin),
      "Set work area beginning at the current frame");
  add("workarea_set_end", op(&state::workarea_set_end), "Set work area end at the current frame");

  // Zoom and pan.
  add("increase_zoom_factor", op(&state::increase_zoom_factor), "Increase zoom factor");
  add("decrease_zoom_factor", op(&state::decrease_zoom_factor), "Decrease zoom factor");
  add("reset_zoom_factor", op(&state::reset_zoom_factor), "Reset zoom factor");
  add("reset_pan_position", op(&state::reset_pan_position), "Reset pan position");
  // Goes through the glue, while the separate pan and zoom resets above act on the state directly.
  add("reset_pan_and_zoom", win(&window_glue::reset_pan_and_zoom),
      "Reset pan and zoom, or zoom to fit window if already reset");

  // Channel display: 0 blue, 1 green, 2 red, 3 alpha, 4 luma, 5 depth.
  const auto channel = [st](void (state::*f)(std::int32_t), std::int32_t c) {
    // Binds the channel number into a callable without arguments, so toggle_channel and
    // cycle_channel_mode, which share a signature, can both serve as actions.
    return [st, f, c] { (st->*f)(c); };
  };
  add("channel_b", channel(&state::toggle_channel, 0), "Toggle blue channel display");
  add("channel_g", channel(&state::toggle_channel, 1), "Toggle green channel display");
  add("channel_r", channel(&state::toggle_channel, 2), "Toggle red channel display");
  add("channel_a", channel(&state::toggle_channel, 3), "Toggle alpha channel");
  add("channel_l", channel(&state::toggle_channel, 4), "Toggle luma");
  add("channel_z", channel(&state::toggle_channel, 5), "Toggle depth channel");
  // Mode cycling is offered for channels 0 to 2 alone; alpha, luma and depth have just the toggle.
  add("channel_b_mode", channel(&state::cycle_channel_mode, 0), "Cycle blue channel mode");
  add("channel_g_mode", channel(&state::cycle_channel_mode, 1), "Cycle green channel mode");
  add("channel_r_mode", channel(&state::cycle_channel_mode, 2), "Cycle red channel mode");

  // Layer selection, order and timing.
  add("layer_delete_selected", op(&state::layer_delete_selected), "Delete selected layer",
      any_selected);
  // Needs layers but no selection, unlike layer_delete_selected, so it stays enabled when nothing
  // is selected. The select commands below follow the same rule, since they are a way to get a
  // selection in the first place.
  add("layer_delete_all", op(&state::layer_delete_all), "Delete all layers", layers_exist);
  add("layer_select_up", op(&state::layer_select_up), "Select previous layer", layers_exist);
  add("layer_select_down", op(&state::layer_select_down), "Select next layer", layers_exist);
  add("layer_select_first", op(&state::layer_select_first), "Select first layer", layers_exist);
  add("layer_select_last", op(&state::layer_select_last), "Select last layer", layers_exist);
  // Has no enabled condition, so it is offered even with an empty stack or nothing selected.
  add(
      "layer_select_none", [st] { st->layer_select_none(); }, "Select no layer");
  add("layer_move_selected_up", op(&state::layer_move_selected_up),
      "Move selected layer up in Z-order", one_selected);
  add("layer_move_selected_down", op(&state::layer_move_selected_down),
      "Move selected layer down in Z-order", one_selected);
  // The go-to rows use one_selected and the align rows further down use any_selected: a jump needs
  // one layer to take its frame from, while an alignment can be offered for several.
  add("layer_go_to_begin", free_op(&layer_go_to_begin), "Go to layer start", one_selected);
  add("layer_go_to_end", free_op(&layer_go_to_end), "Go to layer end", one_selected);
  add("layer_go_to_in", free_op(&layer_go_to_in), "Go to layer in point", one_selected);
  add("layer_go_to_out", free_op(&layer_go_to_out), "Go to layer out point", one_selected);
  add(
      "layer_align_begin", [st] { st->layer_align_begin(); }, "Align layer start at current frame",
      any_selected);
  add(
      "layer_align_end", [st] { st->layer_align_end(); }, "Align layer end at current frame",
      any_selected);
  add(
      "layer_align_in", [st] { st->layer_align_in(); }, "Align layer in point at current frame",
      any_selected);
  add(
      "layer_align_out", [st] { st->layer_align_out(); }, "Align layer out point at current frame",
      any_selected);
  // The sign gives the direction: -1 moves the layer one frame earlier and 1 one frame later.
  add(
      "layer_shift_left", [st] { st->layer_shift(-1); }, "Shift layer left one frame",
      one_selected);
  add(
      "layer_shift_right", [st] { st->layer_shift(1); }, "Shift layer right one frame",
      one_selected);
  add("layer_set_in_at_current", free_op(&layer_set_in_at_current),
      "Set the in point of the selected layer at the current frame", one_selected);
  add("layer_set_out_at_current", free_op(&layer_set_out_at_current),
      "Set the out point of the selected layer at the current frame", one_selected);
  add("workarea_set_to_selection", op(&state::workarea_set_to_selection),
      "Set the work area to the in/out points of the selected layer", one_selected);
  add("layer_duplicate", op(&state::layer_duplicate), "Duplicate current layer", any_selected);
  // Duplicating needs a selection, but splitting asks the state, because it also depends on the
  // current frame.
  add("layer_duplicate_and_split", op(&state::layer_duplicate_and_split),
      "Duplicate current layer, splitting it at the current frame",
      ask(&state::can_split_at_current_frame));
  // Both resize rows ask selected_layer_is_still, so they are enabled and disabled together; they
  // differ in the target, the timeline or the work area.
  add(
      "layer_resize_to_timeline", [st] { st->layer_resize_to_timeline(); },
      "Resizes a single-frame layer to cover the timeline", ask(&state::selected_layer_is_still));
  add(
      "layer_resize_to_workarea", [st] { st->layer_resize_to_workarea(); },
      "Resizes a single-frame layer to cover the work area", ask(&state::selected_layer_is_still));
  add("timeline_fit_all_layers", win(&window_glue::timeline_fit_all_layers),
      "Resize timeline to fit all layers");
  add("timeline_trim_to_workarea", win(&window_glue::timeline_trim_to_workarea),
      "Trim timeline to work area");
  // The line break and two spaces inside the help match the indent that print_commands writes
  // before the first line, so the continuation lines up in the printed list. Other long help texts
  // here do the same.
  add("layer_position_after", op(&state::layer_position_after),
      "Position the in point of the selected layer at the out point\n  of the layer beneath",
      ask(&state::can_position_after));
  add("layer_select_all", op(&state::layer_select_all), "Select all layers", layers_exist);
  // The group rows have enabled predicates of their own instead of the shared ones, so a change to
  // any_selected or one_selected does not reach them.
  add("layer_select_group", op(&state::layer_select_group),
      "Selects all layers that share a group ID with the selected",
      ask_free(&layer_select_group_enabled));
  add("layer_assign_group", free_op(&layer_assign_group),
      "Synthesize a unique group ID and assign it to the selected layers",
      ask_free(&layer_assign_group_enabled));
  add("layer_resize_to_mask", op(&state::layer_resize_to_mask), "Resize selected layer to mask",
      ask(&state::can_resize_to_mask));
  // Layer placement, source and attribute.
  add("reset_layer_position", op(&state::reset_layer_position),
      "Reset the position of the selected layer to 0,0", one_selected);
  // dx and dy are pixels, and y grows downwards, so up is (0, -1) and down is (0, 1). The offsets
  // are captured by value, because the callable outlives this call.
  const auto nudge = [st](std::int32_t dx, std::int32_t dy) {
    return [st, dx, dy] { st->nudge_selected_layers(dx, dy); };
  };
  add("layer_move_left", nudge(-1, 0), "Nudge the selected layers one pixel to the left",
      any_selected);
  add("layer_move_right", nudge(1, 0), "Nudge the selected layers one pixel to the right",
      any_selected);
  add("layer_move_up", nudge(0, -1), "Nudge the selected layers one pixel up", any_selected);
  add("layer_move_down", nudge(0, 1), "Nudge the selected layers one pixel down", any_selected);
  add("layer_half_width_left", op(&state::layer_half_width_left),
      "Move selected layer half width to the left", one_selected);
  add("layer_half_width_right", op(&state::layer_half_width_right),
      "Move selected layer half width to the right", one_selected);
  add("layer_half_height_up", op(&state::layer_half_height_up),
      "Move selected layer half height up", one_selected);
  add("layer_half_height_down", op(&state::layer_half_height_down),
      "Move selected layer half height down", one_selected);
  add("layer_update_frame", free_op(&layer_update_frame), "Update current frame", one_selected);
  add("layer_update_modified", free_op(&layer_update_modified), "Remove modified frames from cache",
      one_selected);
  add("layer_remove_from_cache", free_op(&layer_remove_from_cache),
      "Remove selected layer from cache", one_selected);
  // Here both predicates are given, and their order matters: first whether the command is enabled,
  // then whether it shows as checked. Both have the same type, so swapping them would still
  // compile.
  add("layer_toggle_disablecache", free_op(&layer_toggle_disablecache),
      "Toggle caching for the selected layer", one_selected, ask_free(&layer_disablecache_checked));
  add("layer_toggle_autoupdate", free_op(&layer_toggle_autoupdate),
      "Toggle automatic update for the selected layer", one_selected,
      ask_free(&layer_autoupdate_checked));
  add("layer_rescan_sequence", op(&state::rescan_selected_sequence),
      "Rescan the sequence of the selected layer, looking for new or removed frames",
      ask(&state::can_rescan_sequence));
  // The adjacent string literals join into one help text, so the space at the end of "new or " is
  // needed to keep the words apart.
  add("layer_watch_sequence", free_op(&layer_watch_sequence),
      "Enable/disable watch on the sequence of the selected layer,\n  looking for new or "
      "removed frames",
      ask_free(&layer_watch_sequence_enabled), ask_free(&layer_watch_sequence_checked));
  // true asks for the previous file and false for the next. Both rows share one enabled predicate,
  // which is not told the direction.
  add(
      "layer_replace_with_previous", [st] { st->replace_with_neighbour_file(true); },
      "Replace an image layer with the previous image in the directory",
      ask(&state::can_replace_with_neighbour));
  add(
      "layer_replace_with_next", [st] { st->replace_with_neighbour_file(false); },
      "Replace an image layer with the next image in the directory",
      ask(&state::can_replace_with_neighbour));
  add("layer_flip_x", free_op(&layer_flip_x), "Flip layer horizontally", one_selected,
      ask_free(&layer_flip_x_checked));
  add("layer_flip_y", free_op(&layer_flip_y), "Flip layer vertically", one_selected,
      ask_free(&layer_flip_y_checked));
  // Visibility is enabled for any selection, while the flip, color correction and crop toggles
  // around it want exactly the one_selected condition.
  add("layer_toggle_visible", free_op(&layer_toggle_visible), "Toggle layer visibility",
      any_selected, ask_free(&layer_visible_checked));
  add("layer_toggle_disable_cc", free_op(&layer_toggle_disable_cc),
      "Disable/enable layer color corrections", one_selected, ask_free(&layer_disable_cc_checked));
  add("layer_toggle_crop", free_op(&layer_toggle_crop), "Enable/disable layer crop rectangle",
      one_selected, ask_free(&layer_crop_checked));
  add("layer_preload_into_cache", free_op(&layer_preload_into_cache),
      "Preload the selected layer into cache", ask_free(&layer_preload_into_cache_enabled));
  // The help names the other commands with the "--" prefix that print_commands puts before each
  // name, so renaming either command means changing this text too.
  add("update_all_layers", op(&state::update_all_layers),
      "Update all layers as if by using --layer_update_frame and\n  --layer_update_modified on "
      "each",
      layers_exist);
  // Registered without a checked predicate, so the blend mode is not reported as a check mark,
  // unlike the toggles above.
  add("layer_toggle_difference", free_op(&layer_toggle_difference),
      "Toggle the blend mode of the selected layer between Normal and Difference", one_selected);
  add("preload_all_layers", op(&state::preload_all_layers), "Preload all layers into cache",
      layers_exist);
  // Both version steps ask layer_versions_enabled, whereas scanning for versions needs just a
  // selection, so a scan can be run while the steps are disabled.
  add("layer_next_version", free_op(&layer_next_version),
      "Switch to the next version of the selected layer", ask_free(&layer_versions_enabled));
  add("layer_previous_version", free_op(&layer_previous_version),
      "Switch to the previous version of the selected layer", ask_free(&layer_versions_enabled));
  add("layer_scan_for_new_versions", free_op(&layer_scan_for_new_versions),
      "Reinitialize version list for the selected layer", any_selected);

  // Display and preference toggles.
  add("toggle_timeline", op(&state::toggle_timeline), "Toggle the timeline", {},
      ask(&state::timeline_visible));
  // The {} leaves the enabled place empty, so the second predicate lands in the checked place.
  // Without it, the command would be enabled only while the panel is visible and could not bring
  // it back. The other display toggles rely on the same placeholder.
  add("toggle_property_panel", win(&window_glue::toggle_property_panel),
      "Toggle the layer property panel", {}, win_ask(&window_glue::property_panel_visible));
  add("toggle_mask", op(&state::toggle_mask), "Toggle mask", {}, ask(&state::mask_shown));
  add(
      "toggle_grid", [st] { st->toggle_grid(); }, "Toggle grid", {}, ask(&state::grid_visible));
  add(
      "toggle_vsync", [st] { st->toggle_vsync(); }, "Toggle display synchronization", {},
      ask(&state::vsync));
  add("toggle_infobar", op(&state::toggle_infobar), "Toggle the infobar", {},
      ask(&state::infobar_visible));
  add(
      "toggle_spb_enabled", [st] { st->toggle_spb_enabled(); },
      "Enable/disable secondary playback buttons", {}, ask(&state::spb_enabled));
  add(
      "toggle_automatic_preload", [st] { st->toggle_automatic_preload(); },
      "Enable/disable automatic preload", {}, ask(&state::automatic_preload));
  add("toggle_pv_tooltip", op(&state::toggle_pv_tooltip), "Toggle the preview area tooltip", {},
      ask(&state::pv_tooltip_enabled));
  // The second operand is asked only when layers exist.
  add(
      "toggle_layer_stack", op(&state::toggle_layer_stack), "Toggle layer stack",
      [st] { return st->layer_count() != 0 && st->timeline_visible(); },
      [st] { return st->layer_rows_shown() != 0; });
  add("switch_stereo_views", op(&state::switch_stereo_views), "Switch the left and right view", {},
      ask(&state::switch_views));
  add(
      "toggle_continue_playback_after_drag", [st] { st->toggle_continue_playback_after_drag(); },
      "Enable/disable resuming playback after scrubbing", {},
      ask(&state::continue_playback_after_drag));
  // The panel is held by pointer next to the state, and the current tab is read at each run, so
  // repeated commands step on from wherever the panel's tab then stands in the state.
  property_panel_tabs* const tabs = &panel;
  add(
      "pp_next_tab", [st, tabs] { select_next_tab(*st, *tabs); },
      "Selects the next tab of the property panel");
  add(
      "pp_prev_tab", [st, tabs] { select_previous_tab(*st, *tabs); },
      "Selects the previous tab of the property panel");
  add("toggle_ext_device", op(&state::toggle_ext_device), "Toggle external output");
  add("toggle_disable_caching_globally", op(&state::toggle_disable_caching_globally),
      "Disable/enable caching", {}, ask(&state::caching_disabled));
  add("toggle_metadata_viewer", win(&window_glue::toggle_metadata_viewer), "Toggle metadata viewer",
      {}, win_ask(&window_glue::metadata_viewer_visible));
  add(
      "toggle_parallel_preload", [st] { st->toggle_parallel_preload(); },
      "Enable/disable parallel preload for sequences", {}, ask(&state::parallel_preload));

  // Layer creation, undo and painting.
  add(
      "new_adjustment_layer", [st] { st->new_adjustment_layer(); }, "Adds a new adjustment layer");
  // The commands that create layers have no enabled condition, as they do not depend on an
  // existing layer or selection.
  add(
      "new_brush_layer", [st] { st->new_brush_layer(); }, "Adds a new brush layer");
  add(
      "new_brush_sequence_layer", [st] { st->new_brush_sequence_layer(); },
      "Adds a new brush sequence layer");
  add("new_text_layer", win(&window_glue::new_text_layer), "Adds a new text layer");
  add("embed_layer", op(&state::embed_layer),
      "Embed a still image or an audio layer into the composition", ask(&state::can_embed_layer));
  add("expand_into_layers", op(&state::expand_into_layers),
      "Expand the current layer into its corresponding image layers",
      ask(&state::can_expand_into_layers));
  add("add_other_stereo_view", op(&state::add_other_stereo_view), "Add the other stereo view",
      ask(&state::can_add_other_stereo_view));
  // set_text is chained on the reference that add returns. The label comes from a callable, so it
  // can follow the action that undo would currently revert, while the name and help stay fixed.
  add("undo", op(&state::undo), "Undo last action", ask(&state::can_undo)).set_text([st] {
    return st->undo_label();
  });
  add("clear_canvas", op(&state::clear_canvas), "Clear layer canvas",
      ask(&state::can_clear_canvas));
  // The "~" help is the marker that print_commands skips.
  add("internal_copy_color", win(&window_glue::internal_copy_color), "~");
  // The action is empty, so running this command changes nothing; what the row supplies is the
  // can_paint answer under this name.
  add(
      "internal.set_brush_color", [] {}, "~", ask(&state::can_paint));
}

}  // namespace vkr

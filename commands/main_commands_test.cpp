// The main command table run by name on a real state: predicates over no, one and two
// selected layers, the effect of the bound arguments, the tab wrap and the help listing.
#include "commands/main_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/field_values.h"
#include "commands/key_names.h"
#include "commands/option_fields.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

// Drives the command registry from the outside: a fixture test registers the main commands on its
// own state, panel and window fakes, sets up layers and a selection, runs commands by name and
// reads the effect back from the state or the fakes. Registration must come before any command
// runs, while layers and selection may change later because the registry asks its predicates anew
// at each query. The fake panel writes the chosen tab into the state, since the next tab step
// starts from there. The last test uses a small registry of its own to pin the exact listing text.
struct recording_panel : vkr::property_panel_tabs {
  vkr::state* s = nullptr;
  std::vector<std::int32_t> selected;
  void select_tab(std::int32_t tab) override {
    selected.push_back(tab);
    s->set_pp_tab(tab);
  }
};

// Counts the calls by name; the panel and the viewer show while their flags say so.
struct recording_glue : vkr::window_glue {
  std::vector<std::string> calls;
  bool panel_shown = false, viewer_shown = false;
  void reset_pan_and_zoom() override { calls.push_back("reset_pan_and_zoom"); }
  void timeline_fit_all_layers() override { calls.push_back("timeline_fit_all_layers"); }
  void timeline_trim_to_workarea() override { calls.push_back("timeline_trim_to_workarea"); }
  // Flips the flag without adding to calls, as the viewer toggle does, so the test that compares
  // calls exactly must not expect these two names.
  void toggle_property_panel() override { panel_shown = !panel_shown; }
  bool property_panel_visible() const override { return panel_shown; }
  void toggle_metadata_viewer() override { viewer_shown = !viewer_shown; }
  bool metadata_viewer_visible() const override { return viewer_shown; }
  void new_text_layer() override { calls.push_back("new_text_layer"); }
  void internal_copy_color() override { calls.push_back("internal_copy_color"); }
};

// From the top: an adjustment layer, a still image and an image sequence, all over
// frames 0..100, the upper two in group 3.
struct main_commands_fixture : testing::Test {
  // Declaration order matters: the state takes pointers to the shell and the layer operations, and
  // the registry comes last so that it is destroyed first, before the state, panel and window its
  // callables refer to.
  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  recording_panel panel;
  recording_glue glue;
  // The translator widens the key char by char, which is enough for the ASCII keys used here and
  // needs no string table.
  vkr::command_registry commands{
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); }};

  // The panel dereferences its state pointer in select_tab, so it must be set before a tab command
  // runs.
  void SetUp() override { panel.s = &s; }

  // Layers are added from the bottom up, so the last one added ends at index 0: adjustment layer
  // 0, still image 1, sequence 2. Tests rely on these indices.
  void add_layers() {
    const std::int32_t kinds[] = {track_info::st_sequence, track_info::st_image,
                                  track_info::st_adjustment};  // added bottom first
    const std::int32_t groups[] = {0, 3, 3};
    for (int i = 0; i < 3; ++i) {
      track_info l = state_testing::timed_layer(0, 100);
      l.kind = kinds[i];
      l.group_id = groups[i];
      l.path = "/nowhere/a.0001.exr";
      if (kinds[i] == track_info::st_sequence) l.pattern = "a.????.exr";
      s.add_layer(l, false);
    }
    // Adding layers may leave a selection behind, so it is cleared here; frame 50 lies inside the
    // 0..100 span of all three layers, away from both ends.
    s.layer_select_none();
    s.set_current_frame(50);
  }
  // Clearing first makes the toggles below turn layers on, so the list given is the whole
  // selection. An empty list leaves nothing selected.
  void select(std::initializer_list<std::int32_t> indices) {
    s.layer_select_none();
    for (std::int32_t i : indices) s.toggle_layer_selected(i);
  }
  // A failed ASSERT returns from this helper only; the calling test records the failure and
  // carries on with its next line.
  void run(const std::string& name) { ASSERT_TRUE(commands.execute_command(name)) << name; }
};

// Enabled in three situations: no layer at all, the still image alone selected, the
// adjustment layer and the image selected ('y' enabled, 'n' greyed out).
struct enabled_row {
  const char* name;
  // One character per situation, indexed by the situation number: "nyn" means greyed out with no
  // layers, enabled with the image alone and greyed out again with two selected.
  const char* enabled;
};

// Expected answers for the commands registered without field support. The row count is compared
// with the registry, so a newly registered command needs a row here, and the row order is also the
// order in which another test runs the commands. "nny" marks a command that wants more than one
// layer, such as layer_assign_group; "nnn" marks one that none of the three situations satisfies,
// such as layer_rescan_sequence, which needs a sequence selected.
const enabled_row enabled_rows[] = {
    {"play_forward", "yyy"},
    {"play_backward", "yyy"},
    {"toggle_pause", "yyy"},
    {"reverse_playback_direction", "yyy"},
    {"first_frame", "yyy"},
    {"next_frame", "yyy"},
    {"prev_frame", "yyy"},
    {"last_frame", "yyy"},
    {"toggle_repeat", "yyy"},
    {"increase_fps", "yyy"},
    {"decrease_fps", "yyy"},
    {"workarea_set_begin", "yyy"},
    {"workarea_set_end", "yyy"},
    {"increase_zoom_factor", "yyy"},
    {"decrease_zoom_factor", "yyy"},
    {"reset_zoom_factor", "yyy"},
    {"reset_pan_position", "yyy"},
    {"reset_pan_and_zoom", "yyy"},
    {"channel_b", "yyy"},
    {"channel_g", "yyy"},
    {"channel_r", "yyy"},
    {"channel_a", "yyy"},
    {"channel_l", "yyy"},
    {"channel_z", "yyy"},
    {"channel_b_mode", "yyy"},
    {"channel_g_mode", "yyy"},
    {"channel_r_mode", "yyy"},
    {"layer_delete_selected", "nyy"},
    {"layer_delete_all", "nyy"},
    {"layer_select_up", "nyy"},
    {"layer_select_down", "nyy"},
    {"layer_select_first", "nyy"},
    {"layer_select_last", "nyy"},
    {"layer_select_none", "yyy"},
    {"layer_move_selected_up", "nyn"},
    {"layer_move_selected_down", "nyn"},
    {"layer_go_to_begin", "nyn"},
    {"layer_go_to_end", "nyn"},
    {"layer_go_to_in", "nyn"},
    {"layer_go_to_out", "nyn"},
    {"layer_align_begin", "nyy"},
    {"layer_align_end", "nyy"},
    {"layer_align_in", "nyy"},
    {"layer_align_out", "nyy"},
    {"layer_shift_left", "nyn"},
    {"layer_shift_right", "nyn"},
    {"layer_set_in_at_current", "nyn"},
    {"layer_set_out_at_current", "nyn"},
    {"workarea_set_to_selection", "nyn"},
    {"layer_duplicate", "nyy"},
    {"layer_duplicate_and_split", "nyn"},
    {"layer_resize_to_timeline", "nyn"},
    {"layer_resize_to_workarea", "nyn"},
    {"timeline_fit_all_layers", "yyy"},
    {"timeline_trim_to_workarea", "yyy"},
    {"layer_position_after", "nyy"},
    {"layer_select_all", "nyy"},
    {"layer_select_group", "nyn"},
    {"layer_assign_group", "nny"},
    {"layer_resize_to_mask", "nnn"},
    {"reset_layer_position", "nyn"},
    {"layer_move_left", "nyy"},
    {"layer_move_right", "nyy"},
    {"layer_move_up", "nyy"},
    {"layer_move_down", "nyy"},
    {"layer_half_width_left", "nyn"},
    {"layer_half_width_right", "nyn"},
    {"layer_half_height_up", "nyn"},
    {"layer_half_height_down", "nyn"},
    {"layer_update_frame", "nyn"},
    {"layer_update_modified", "nyn"},
    {"layer_remove_from_cache", "nyn"},
    {"layer_toggle_disablecache", "nyn"},
    {"layer_toggle_autoupdate", "nyn"},
    {"layer_rescan_sequence", "nnn"},
    {"layer_watch_sequence", "nnn"},
    {"layer_replace_with_previous", "nyn"},
    {"layer_replace_with_next", "nyn"},
    {"layer_flip_x", "nyn"},
    {"layer_flip_y", "nyn"},
    {"layer_toggle_visible", "nyy"},
    {"layer_toggle_disable_cc", "nyn"},
    {"layer_toggle_crop", "nyn"},
    {"layer_preload_into_cache", "nnn"},
    {"update_all_layers", "nyy"},
    {"layer_toggle_difference", "nyn"},
    {"preload_all_layers", "nyy"},
    {"layer_next_version", "nnn"},
    {"layer_previous_version", "nnn"},
    {"layer_scan_for_new_versions", "nyy"},
    {"toggle_timeline", "yyy"},
    {"toggle_property_panel", "yyy"},
    {"toggle_mask", "yyy"},
    {"toggle_grid", "yyy"},
    {"toggle_vsync", "yyy"},
    {"toggle_infobar", "yyy"},
    {"toggle_spb_enabled", "yyy"},
    {"toggle_automatic_preload", "yyy"},
    {"toggle_pv_tooltip", "yyy"},
    {"toggle_layer_stack", "nyy"},
    {"switch_stereo_views", "yyy"},
    {"toggle_continue_playback_after_drag", "yyy"},
    {"pp_next_tab", "yyy"},
    {"pp_prev_tab", "yyy"},
    {"toggle_ext_device", "yyy"},
    {"toggle_disable_caching_globally", "yyy"},
    {"toggle_metadata_viewer", "yyy"},
    {"toggle_parallel_preload", "yyy"},
    {"new_adjustment_layer", "yyy"},
    {"new_brush_layer", "yyy"},
    {"new_brush_sequence_layer", "yyy"},
    {"new_text_layer", "yyy"},
    {"embed_layer", "nyn"},
    {"expand_into_layers", "nnn"},
    {"add_other_stereo_view", "nyn"},
    {"undo", "nnn"},
    {"clear_canvas", "nnn"},
    {"internal_copy_color", "yyy"},
    {"internal.set_brush_color", "nnn"},
    {"print_commands", "yyy"},
};

TEST_F(main_commands_fixture, enabled_predicates_follow_the_selection) {
  vkr::register_main_commands(commands, s, panel, glue);
  // Catches a command added to or dropped from the registration without a matching change in the
  // table.
  EXPECT_EQ(commands.list_commands().size(), std::size(enabled_rows));
  // The situations build on each other: 0 needs the state still empty, 1 adds the layers once, and
  // 2 only changes the selection over those same layers.
  for (int situation = 0; situation < 3; ++situation) {
    if (situation == 1) add_layers(), select({1});
    if (situation == 2) select({0, 1});
    for (const enabled_row& row : enabled_rows)
      EXPECT_EQ(commands.is_command_enabled(row.name), row.enabled[situation] == 'y')
          << row.name << " in situation " << situation;
  }
}

// Covers conditions that the three table situations cannot reach: a sequence, the bottom layer, an
// adjustment layer on its own, caching turned off and a hidden timeline.
TEST_F(main_commands_fixture, the_kind_of_the_selected_layer_decides_its_source_commands) {
  vkr::register_main_commands(commands, s, panel, glue);
  add_layers();
  select({2});  // the sequence
  EXPECT_TRUE(commands.is_command_enabled("layer_rescan_sequence"));
  EXPECT_FALSE(commands.is_command_enabled("layer_replace_with_next"));
  // A single selected layer is not enough here: the still image alone has 'y' for this command in
  // the table, the sequence does not.
  EXPECT_FALSE(commands.is_command_enabled("layer_resize_to_timeline"));
  EXPECT_FALSE(commands.is_command_enabled("layer_position_after"));  // nothing beneath
  select({0});  // the adjustment layer has a size of its own
  EXPECT_TRUE(commands.is_command_enabled("layer_resize_to_mask"));
  EXPECT_FALSE(commands.is_command_enabled("embed_layer"));
  s.toggle_disable_caching_globally();
  // The sequence is selected because the still image is greyed out for preloading in the table
  // anyway and could not show the influence of the global caching switch.
  select({2});
  EXPECT_FALSE(commands.is_command_enabled("layer_preload_into_cache"));
  select({});
  // Layers exist, which is enough in the table for toggle_layer_stack to be enabled, so the hidden
  // timeline is what greys it out here.
  s.set_timeline_visible(false);
  EXPECT_FALSE(commands.is_command_enabled("toggle_layer_stack"));
}

// Greying out concerns the menus only: execute_command runs the callable without asking the
// predicate, so each operation has to cope with an empty state or an empty selection.
TEST_F(main_commands_fixture, every_command_runs_by_name_even_when_greyed_out) {
  vkr::register_main_commands(commands, s, panel, glue);
  for (const enabled_row& row : enabled_rows) {
    if (std::string(row.name) == "print_commands") continue;
    run(row.name);
  }
  // The new-layer commands ran although nothing was there to act on.
  EXPECT_EQ(s.layer_count(), 3u);
  // The calls arrive in table order. The fake merely records new_text_layer, so that command adds
  // nothing to the layer count checked above.
  EXPECT_EQ(glue.calls, (std::vector<std::string>{"reset_pan_and_zoom", "timeline_fit_all_layers",
                                                  "timeline_trim_to_workarea", "new_text_layer",
                                                  "internal_copy_color"}));
}

// Many commands share one operation and differ only in a bound argument, such as a direction or a
// channel index; a swapped sign or index would show here.
TEST_F(main_commands_fixture, bound_arguments_reach_their_operations) {
  vkr::register_main_commands(commands, s, panel, glue);
  add_layers();
  select({1});
  run("layer_move_right");
  run("layer_move_up");
  run("layer_move_up");
  // One step right gives x = 1; two steps up give y = -2, since up is the negative direction.
  EXPECT_EQ(s.layer_at(1).position_x, 1);
  EXPECT_EQ(s.layer_at(1).position_y, -2);
  // Compared relative to the start before the shifts: two right and one left leave +1.
  const std::int32_t start = s.layer_at(1).start_frame;
  run("layer_shift_right");
  run("layer_shift_right");
  run("layer_shift_left");
  EXPECT_EQ(s.layer_at(1).start_frame, start + 1);

  // The channel commands pass an index: channel_g shows channel 1 and not 2, channel_z shows
  // channel 5.
  run("channel_g");
  EXPECT_TRUE(s.is_channel_shown(1));
  EXPECT_FALSE(s.is_channel_shown(2));
  run("channel_z");
  EXPECT_TRUE(s.is_channel_shown(5));

  // Running the same direction twice starts and then stops playback, so the command acts as a
  // toggle.
  run("play_forward");
  EXPECT_TRUE(s.is_playing_forward());
  run("play_forward");
  EXPECT_FALSE(s.is_playing());
}

// Each toggle's check mark follows its own setting.
TEST_F(main_commands_fixture, toggles_show_their_setting) {
  vkr::register_main_commands(commands, s, panel, glue);
  add_layers();
  select({1});
  // The layer toggles in this list read their mark from the selected layer, which is why exactly
  // one layer is selected beforehand.
  const char* toggles[] = {"toggle_timeline",
                           "toggle_mask",
                           "toggle_grid",
                           "toggle_vsync",
                           "toggle_infobar",
                           "toggle_spb_enabled",
                           "toggle_automatic_preload",
                           "toggle_pv_tooltip",
                           "toggle_layer_stack",
                           "switch_stereo_views",
                           "toggle_continue_playback_after_drag",
                           "toggle_disable_caching_globally",
                           "toggle_parallel_preload",
                           "toggle_property_panel",
                           "toggle_metadata_viewer",
                           "layer_toggle_disablecache",
                           "layer_toggle_autoupdate",
                           "layer_flip_x",
                           "layer_flip_y",
                           "layer_toggle_visible",
                           "layer_toggle_disable_cc",
                           "layer_toggle_crop"};
  for (const char* name : toggles) {
    ASSERT_TRUE(commands.is_command_checkable(name)) << name;
    // The starting value differs between settings, so the test compares with what it finds rather
    // than with a fixed one. The second run puts the setting back, so a later toggle in the list
    // starts from undisturbed settings.
    const bool before = commands.is_command_checked(name);
    run(name);
    EXPECT_NE(commands.is_command_checked(name), before) << name;
    run(name);
    EXPECT_EQ(commands.is_command_checked(name), before) << name;
  }
  // With two selected no layer check mark shows.
  select({0, 1});
  // The command itself stays enabled with two layers; only the mark is withheld, as the layers
  // might disagree.
  EXPECT_FALSE(commands.is_command_checked("layer_toggle_visible"));
  // These change something too, yet carry no mark, even where the name says toggle.
  for (const char* name : {"toggle_repeat", "channel_a", "toggle_ext_device", "undo"})
    EXPECT_FALSE(commands.is_command_checkable(name)) << name;
}

// Steps from 7 to 0, back to 7 and on to 6, so both wraps and one ordinary step are covered.
TEST_F(main_commands_fixture, property_tabs_wrap_around) {
  vkr::register_main_commands(commands, s, panel, glue);
  s.set_pp_tab(7);
  run("pp_next_tab");
  EXPECT_EQ(s.pp_tab(), 0);
  run("pp_prev_tab");
  EXPECT_EQ(s.pp_tab(), 7);
  run("pp_prev_tab");
  EXPECT_EQ(s.pp_tab(), 6);
  // The panel must have been told of each step in order; checking the state alone would not show
  // that the commands go through the panel.
  EXPECT_EQ(panel.selected, (std::vector<std::int32_t>{0, 7, 6}));
}

// The undo entry takes its caption from the state at the time of asking, so it follows whatever
// action would be undone next.
TEST_F(main_commands_fixture, undo_names_the_pending_action) {
  vkr::register_main_commands(commands, s, panel, glue);
  add_layers();
  select({1});
  EXPECT_EQ(commands.command_text("undo"), s.undo_label());
  run("layer_delete_selected");
  EXPECT_EQ(s.layer_count(), 2u);
  EXPECT_TRUE(commands.is_command_enabled("undo"));
  EXPECT_EQ(commands.command_text("undo"), s.undo_label());
  // Guards against the caption falling back to the bare command name once an action is pending.
  EXPECT_NE(commands.command_text("undo"), u"undo");
  run("undo");
  EXPECT_EQ(s.layer_count(), 3u);
}

// Registration is keyed by name, so a second pass replaces entries instead of doubling them, and
// the replaced commands must still answer and run.
TEST_F(main_commands_fixture, registering_again_keeps_one_entry_a_name) {
  vkr::register_main_commands(commands, s, panel, glue);
  const auto first = commands.list_commands();
  vkr::register_main_commands(commands, s, panel, glue);
  EXPECT_EQ(commands.list_commands(), first);
  add_layers();
  select({0, 1});
  EXPECT_TRUE(commands.is_command_enabled("layer_assign_group"));
  run("layer_delete_all");
  EXPECT_EQ(s.layer_count(), 0u);
}

// Texts go out unaltered, including line breaks. A continuation line carries its own two-space
// indent because the listing indents just the first line.
TEST_F(main_commands_fixture, help_texts_stand_as_given) {
  vkr::register_main_commands(commands, s, panel, glue);
  std::map<std::string, std::string> help;
  for (auto& [name, text] : commands.list_commands()) help[name] = text;
  EXPECT_EQ(help["layer_position_after"],
            "Position the in point of the selected layer at the out point\n  of the layer "
            "beneath");
  EXPECT_EQ(help["toggle_pause"], "Pause or resume playing if already paused");
  EXPECT_EQ(help["channel_a"], "Toggle alpha channel");
  EXPECT_EQ(help["internal.set_brush_color"], "~");
}

TEST_F(main_commands_fixture, with_fields_the_field_commands_join_the_listing) {
  vkr::field_registry registry;
  vkr::register_option_fields(registry, s);
  auto access = std::make_shared<vkr::state_field_access>(s, registry);
  // The aliasing constructor points at the values inside access but shares ownership of access
  // itself, so the registered commands keep the whole object alive through this pointer.
  vkr::register_main_commands(commands, s, panel, glue,
                              std::shared_ptr<vkr::field_values>(access, &access->values()));
  // The field set brings one more plain command, the print_fields form without a scope; the others
  // take an argument and are listed separately.
  EXPECT_EQ(commands.list_commands().size(), std::size(enabled_rows) + 1);
  // print_field exists only with an argument, so running it as a plain command finds nothing and
  // returns false.
  EXPECT_FALSE(commands.execute_command("print_field"));
  std::vector<std::string> arguments;
  for (auto& [name, help] : commands.list_argument_commands()) arguments.push_back(name);
  // An argument command is listed as its name, an equals sign and its argument hint, in name
  // order.
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"print_field=field", "print_fields={global,env,var,selected}",
                                      "test_eq=test_name,s1,s2"}));
  std::ostringstream out;
  vkr::print_commands(commands, out);
  const std::string listing = out.str();
  // The same name appears twice in the listing, once bare and once with its scope argument, each
  // with its own help.
  EXPECT_NE(listing.find("--print_fields\n\n  Prints the values of all fields\n\n"),
            std::string::npos);
  EXPECT_NE(listing.find("--print_fields={global,env,var,selected}\n\n  Prints the values of all "
                         "fields in the specified scope\n\n"),
            std::string::npos);
  EXPECT_EQ(listing.find("internal.set_brush_color"), std::string::npos);
  EXPECT_EQ(listing.find("internal_copy_color"), std::string::npos);
  EXPECT_LT(listing.find("--add_other_stereo_view\n"), listing.find("--channel_a\n"));
  EXPECT_LT(listing.find("--layer_align_begin\n"), listing.find("--layer_align_end\n"));
}

// Names are registered out of order and with awkward help texts so that sorting, hiding and
// formatting all show in one output.
TEST(print_commands, lists_names_with_their_lone_shortcut_in_order) {
  vkr::command_registry r{
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); }};
  r.register_command(
      "zoom", [] {}, "Zooms");
  r.register_command(
      "alpha", [] {}, "Shows alpha\n  and more");
  r.register_command(
      "hidden", [] {}, "~");
  // An empty help text is not hidden; the entry still prints, with only the indent on its help
  // line.
  r.register_command(
      "empty", [] {}, "");
  r.register_command(
      "shared", [] {}, "Shares a key");
  r.register_argument_command(
      "alpha", [](const std::string&) { return true; }, "Sets alpha", "{0,1}");
  r.bind_key("ctrl+z", {"zoom"});
  // This key runs two commands, so it is shown for neither; zoom is listed with ctrl+z, the key
  // that belongs to it alone.
  r.bind_key("a", {"shared", "zoom"});
  std::ostringstream out;
  vkr::print_commands(r, out);
  // The expected key text is built with the same display function, so the test does not depend on
  // how the modifier is spelled.
  const std::string zoom =
      "--zoom (" + vkr::shortcut_display_name(vkr::parse_shortcut("ctrl+z")) + ")";
  EXPECT_EQ(out.str(),
            "--alpha\n\n  Shows alpha\n  and more\n\n"
            "--alpha={0,1}\n\n  Sets alpha\n\n"
            "--empty\n\n  \n\n"
            "--shared\n\n  Shares a key\n\n" +
                zoom + "\n\n  Zooms\n\n");
}

}  // namespace

// The effect menu and the body menu of the track rows.
#include "timeline/track_menus.h"

#include <string>

#include "commands/command_registry.h"
#include "commands/key_names.h"
#include "foundation/string_table.h"

namespace vkr::timeline {

namespace {

// Builds the right-click menus of the track rows from tables of string keys and command names. The
// effect menu's entries call the player state directly, while the body menu's go through the
// command registry. The entries keep pointers to the state or the registry, which must outlive the
// menu. Checks, captions and greying are read while a menu is built, so a changed state shows only
// in a newly built one.
constexpr std::string_view blend_keys[] = {"blend_normal", "blend_add", "blend_mul", "blend_screen",
                                           "blend_difference"};
// A key's position is the mode number the menu compares and applies, so reordering changes what an
// entry picks. The loop bounds below must follow the table's length.
constexpr std::string_view alpha_keys[] = {"alpha_ignore", "alpha_normal", "alpha_pm", "alpha_pm2"};
constexpr std::string_view depth_keys[] = {"depth_ignore", "depth_replace", "depth_combine"};

}  // namespace

// The size is repeated in the header and must change with the entries. Too few names would leave
// empty ones at the end, which turn into separators.
const std::array<std::string_view, 35> body_menu_commands = {
    "layer_delete_selected",
    "",
    "layer_half_width_left",
    "layer_half_width_right",
    "",
    "layer_preload_into_cache",
    "layer_toggle_disablecache",
    "layer_remove_from_cache",
    "",
    "layer_duplicate",
    "layer_duplicate_and_split",
    "-",
    "expand_into_layers",
    "add_other_stereo_view",
    "",
    "layer_resize_to_timeline",
    "layer_resize_to_workarea",
    "",
    "layer_replace_with",
    "",
    "layer_update_modified",
    "layer_toggle_autoupdate",
    "layer_rescan_sequence",
    "layer_watch_sequence",
    "",
    "save_layer_as",
    "",
    "clipboard_copy_layer",
    "clipboard_copy_frame",
    "",
    "mail_frame_as_jpeg",
    "mail_frame_as_png",
    "",
    "locate_in_explorer",
    "open_with",
};

ui::control_menu make_effect_menu(vkr::state& s, const track_info& layer) {
  ui::control_menu m;
  vkr::state* st = &s;
  // Compared as plain ints, so a mode outside the tables marks no entry.
  const int blend = int(layer.blend_mode), alpha = int(layer.alpha_mode),
            depth = int(layer.depth_mode);
  m.begin_radio_items();
  for (int t = 0; t < 5; ++t)
    m.add_check_item(
        translate(blend_keys[t]), [st, t] { st->apply_blend_mode(t); }, blend == t);
  m.add_separator();
  for (int t = 0; t < 4; ++t)
    m.add_check_item(
        translate(alpha_keys[t]), [st, t] { st->apply_alpha_mode(t); }, alpha == t);
  m.end_radio_items();
  m.add_separator();
  // Guards the table index. Alpha mode 1 builds the key ta_set_default_alpha_normal.
  if (alpha >= 0 && alpha < 4)
    m.add_item(translate("ta_set_default_" + std::string(alpha_keys[alpha])),
               [st, alpha] { st->set_default_alpha_type(alpha); });
  m.add_separator();
  m.begin_radio_items();
  for (int t = 0; t < 3; ++t)
    m.add_check_item(
        translate(depth_keys[t]), [st, t] { st->apply_depth_mode(t); }, depth == t);
  m.end_radio_items();
  return m;
}

ui::control_menu make_command_menu(const command_registry& commands, const std::string_view* names,
                                   std::size_t count) {
  ui::control_menu m;
  const command_registry* r = &commands;
  for (std::size_t k = 0; k < count; ++k) {
    // An owned copy, because the action captures it and may run after the caller's names are gone.
    const std::string name(names[k]);
    if (name.empty() || name == "-") {
      m.add_separator();
      continue;
    }
    std::u16string caption = r->command_text(name);
    // Key 0 stands for no shortcut and leaves the caption without a tab.
    if (const key_code key = r->command_shortcut(name); key != 0)
      caption += u"\t" + shortcut_display_name_wide(key);
    auto run = [r, name] { r->execute_command(name); };
    // An unregistered name answers not enabled, so it shows greyed.
    const bool enabled = r->is_command_enabled(name);
    if (r->is_command_checkable(name))
      m.add_check_item(std::move(caption), run, r->is_command_checked(name), enabled);
    else
      m.add_item(std::move(caption), run, enabled);
  }
  return m;
}

ui::control_menu make_body_menu(const command_registry& commands) {
  return make_command_menu(commands, body_menu_commands.data(), body_menu_commands.size());
}

}  // namespace vkr::timeline

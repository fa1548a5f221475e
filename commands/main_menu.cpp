// The main menu bar and its dynamic submenus.
#include "commands/main_menu.h"

#include <utility>

#include "foundation/string_table.h"
#include "foundation/text.h"

namespace vkr {

namespace {

// Each entry's id is the table's first id plus its position, separators counted.
const std::array<main_menu::table, 5> menu_tables{{
    {"mi_file",
     24100,
     {"add_layer",
      "add_recent",
      "-",
      "new_composition",
      "-",
      "open_composition",
      "open_recent",
      "open_unsaved",
      "save_composition",
      "save_composition_as",
      "-",
      "export_composition_as",
      "-",
      "execute_cmdfile",
      "-",
      "save_screen_as",
      "save_frame_as",
      "save_mask_as_image",
      "-",
      "save_layer_as",
      "save_mask_as_sequence",
      "-",
      "mail_screen_as_jpeg",
      "mail_screen_as_png",
      "-",
      "mail_mask_as_jpeg",
      "mail_mask_as_png",
      "-",
      "mail_frame_as_jpeg",
      "mail_frame_as_png",
      "-",
      "exit"}},
    {"mi_edit",
     24200,
     {"undo",
      "-",
      "clipboard_copy_layer",
      "clipboard_copy_frame",
      "clipboard_copy_cc",
      "clipboard_copy_layer_as_nk",
      "-",
      "clipboard_copy_mask",
      "clipboard_copy_screen",
      "-",
      "clipboard_paste",
      "clipboard_paste_frame",
      "clipboard_paste_image",
      "-",
      "layer_select_up",
      "layer_select_down",
      "-",
      "layer_select_first",
      "layer_select_last",
      "-",
      "layer_select_all",
      "layer_select_none",
      "-",
      "layer_select_group",
      "layer_assign_group",
      "-",
      "new_adjustment_layer",
      "new_brush_layer",
      "new_brush_sequence_layer",
      "new_text_layer",
      "new_video_layer",
      "-",
      "clear_canvas",
      "-",
      "workarea_set_begin",
      "workarea_set_end",
      "workarea_set_to_selection",
      "-",
      "timeline_fit_all_layers",
      "timeline_trim_to_workarea",
      "-",
      "update_all_layers",
      "cache_clear",
      "toggle_disable_caching_globally",
      "-",
      "toggle_automatic_preload",
      "toggle_parallel_preload",
      "preload_all_layers",
      "cache_stop_preload"}},
    {"mi_view",
     24300,
     {"toggle_fullscreen",
      "-",
      "toggle_timeline",
      "toggle_layer_stack",
      "toggle_infobar",
      "toggle_property_panel",
      "toggle_pv_tooltip",
      "-",
      "toggle_mask",
      "toggle_grid",
      "toggle_vsync",
      "-",
      "reset_pan_and_zoom",
      "increase_zoom_factor",
      "decrease_zoom_factor",
      "-",
      "resize_window_to_fit",
      "-",
      "toggle_spb_enabled",
      "-",
      "channel_r",
      "channel_g",
      "channel_b",
      "channel_a",
      "channel_l",
      "channel_z",
      "-",
      "channel_r_mode",
      "channel_g_mode",
      "channel_b_mode"}},
    {"mi_play",
     24400,
     {"play_forward", "play_backward", "toggle_pause", "reverse_playback_direction", "-",
      "next_frame", "prev_frame", "-", "first_frame", "last_frame", "-", "toggle_repeat", "-",
      "increase_fps", "decrease_fps", "-", "toggle_continue_playback_after_drag"}},
    {"mi_layer",
     24500,
     {"layer_go_to_begin",
      "layer_go_to_end",
      "layer_go_to_in",
      "layer_go_to_out",
      "-",
      "layer_align_begin",
      "layer_align_end",
      "layer_align_in",
      "layer_align_out",
      "layer_position_after",
      "-",
      "layer_set_in_at_current",
      "layer_set_out_at_current",
      "-",
      "layer_move_selected_up",
      "layer_move_selected_down",
      "layer_shift_left",
      "layer_shift_right",
      "-",
      "layer_duplicate",
      "layer_duplicate_and_split",
      "-",
      "expand_into_layers",
      "add_other_stereo_view",
      "-",
      "layer_resize_to_timeline",
      "layer_resize_to_workarea",
      "-",
      "layer_update_frame",
      "layer_update_modified",
      "layer_toggle_autoupdate",
      "layer_rescan_sequence",
      "layer_watch_sequence",
      "-",
      "layer_preload_into_cache",
      "layer_remove_from_cache",
      "layer_toggle_disablecache",
      "-",
      "embed_layer",
      "-",
      "layer_replace_with",
      "layer_replace_with_previous",
      "layer_replace_with_next",
      "-",
      "locate_in_explorer",
      "open_with",
      "-",
      "reset_layer_position",
      "-",
      "layer_half_width_left",
      "layer_half_width_right",
      "layer_half_height_up",
      "layer_half_height_down",
      "-",
      "layer_move_left",
      "layer_move_right",
      "layer_move_up",
      "layer_move_down",
      "-",
      "layer_delete_selected"}},
}};

// The index of the id in a range of count ids from first; -1 outside.
int range_index(int id, int first, std::size_t count) {
  // With first 24100 and count 3, ids 24100 to 24102 give 0 to 2 and 24103 gives -1. A count of 0
  // matches no id.
  if (id < first) return -1;
  // Widened before subtracting so that the difference cannot overflow int, and kept signed for the
  // comparison with the count.
  const long long n = static_cast<long long>(id) - first;
  return n < static_cast<long long>(count) ? static_cast<int>(n) : -1;
}

}  // namespace

// Text within max is returned whole. Otherwise max / 2 code units are kept at each end and the
// dots come on top: with max 10, a text of 26 letters becomes 5 + 3 + 5 = 13 units. For a path
// this keeps the root and the file name end.
std::u16string shorten_middle(std::u16string_view text, std::size_t max) {
  if (text.size() <= max) return std::u16string(text);
  const std::size_t half = max / 2;
  std::u16string out(text.substr(0, half));
  out += u"...";
  out += text.substr(text.size() - half);
  return out;
}

const std::array<main_menu::table, 5>& main_menu::tables() { return menu_tables; }

// The inverse of the numbering in add_command_popup: 24200 gives "undo" and 24201 gives the
// separator "-". An id outside the tables gives an empty view. Each range has to end before the
// next first id, or the earlier table would claim the shared ids.
std::string_view main_menu::table_entry(int id) {
  for (const table& t : menu_tables) {
    const int i = range_index(id, t.first_id, t.entries.size());
    if (i >= 0) return t.entries[static_cast<std::size_t>(i)];
  }
  return {};
}

main_menu::main_menu(const command_registry& commands, main_menu_sources& sources,
                     text_translator translate)
    : commands_(commands), sources_(sources), translate_(std::move(translate)) {
  // An empty translator falls back to the global function; the :: is needed because the parameter
  // of the same name hides it here.
  if (!translate_) translate_ = ::translate;
}

// Built on the first call and shared afterwards, so later calls return the same menu. The popups
// appear on the bar in table order.
menu_ptr main_menu::create() {
  if (bar_) return bar_;
  bar_ = std::make_shared<menu>();
  for (const table& t : menu_tables) add_command_popup(*bar_, t);
  return bar_;
}

// Both building and updating ask this function, so they agree on which entries are submenus. A
// null result makes the entry an ordinary command item.
menu_ptr main_menu::submenu_of(std::string_view entry) const {
  if (entry == "add_recent") return add_recent_menu_;
  if (entry == "open_recent") return open_recent_menu_;
  if (entry == "new_video_layer") return video_input_menu_;
  if (entry == "open_unsaved") return unsaved_menu_;
  return nullptr;
}

// Caption and key are joined by a tab; without a bound key the tab is left out as well.
std::u16string main_menu::item_caption(const std::string& name) const {
  std::u16string caption = commands_.command_text(name);
  const std::u16string shortcut = shortcut_display_name_wide(commands_.command_shortcut(name));
  if (!shortcut.empty()) caption += u'\t' + shortcut;
  return caption;
}

// Separators and submenus do not use the id passed in, but the caller counts it all the same,
// which keeps the later ids in step with the table.
void main_menu::append_menu_item(menu& popup, int id, std::string_view entry) {
  if (entry == "-") {
    popup.append_separator();
    return;
  }
  const std::string name(entry);
  if (menu_ptr sub = submenu_of(entry)) {
    popup.append_submenu(std::move(sub), commands_.command_text(name));
    return;
  }
  popup.append_item(id, item_caption(name));
}

// The id advances for separators too, so an entry's position can be recovered from its id by plain
// subtraction.
void main_menu::add_command_popup(menu& bar, const table& t) {
  auto popup = std::make_shared<menu>();
  int id = t.first_id;
  for (std::string_view entry : t.entries) append_menu_item(*popup, id++, entry);
  bar.append_submenu(std::move(popup), translate_(t.title_key));
}

// The caption is set again along with mark and enabling because it can change between openings, as
// with undo, which names the pending action.
void main_menu::update_menu_item(menu& popup, int id, const std::string& name) {
  // Submenu entries were appended without an id, so there is no item to address.
  if (submenu_of(name)) return;
  popup.set_text(id, item_caption(name));
  set_menu_item_check(popup, id, commands_.is_command_checked(name), false);
  popup.set_enabled(id, commands_.is_command_enabled(name));
}

// Popups are told apart by object identity. The four dynamic ones are rebuilt from their sources
// on each call; the rest keep their items and have only text, mark and enabling refreshed.
void main_menu::on_init_menu_popup(menu& popup) {
  if (&popup == add_recent_menu_.get()) {
    fill_recent_menu(popup, add_recent_list_, add_recent_first, "add");
  } else if (&popup == open_recent_menu_.get()) {
    fill_recent_menu(popup, open_recent_list_, open_recent_first, "open");
  } else if (&popup == video_input_menu_.get()) {
    fill_video_input_menu(popup);
  } else if (&popup == unsaved_menu_.get()) {
    fill_unsaved_menu(popup);
  } else {
    // Any other popup, the system menu and context menus included: only the ids of the
    // table ranges are touched.
    for (std::size_t i = 0; i < popup.size(); ++i) {
      const int id = popup.item_id(i);
      // The table ranges start at 24100, so an item without a positive id cannot belong to them.
      if (id <= 0) continue;
      const std::string_view entry = table_entry(id);
      if (!entry.empty()) update_menu_item(popup, id, std::string(entry));
    }
  }
}

// The stored list and the item ids must stay parallel: the item with id first_id + 2 stands for
// stored[2], which on_menu_command looks up when it is chosen.
void main_menu::fill_recent_menu(menu& popup, std::vector<main_menu_sources::recent_entry>& stored,
                                 int first_id, const std::string& list_name) {
  popup.clear();
  stored = sources_.recent_items(list_name);
  // More entries than the range is wide would run into ids outside it, so the surplus is dropped
  // from the list and the menu alike.
  if (stored.size() > static_cast<std::size_t>(range_width)) stored.resize(range_width);
  if (stored.empty()) {
    // The greyed placeholder borrows the first id, but with an empty list no id resolves to an
    // entry, so it cannot open anything.
    popup.append_item(first_id, translate_("no_recent_items"), false);
    return;
  }
  int id = first_id;
  for (const auto& entry : stored)
    popup.append_item(id++, shorten_middle(utf8_to_utf16(entry.path), recent_caption_length));
}

// Same scheme as the recent lists, with the device list kept so that an id leads back to its
// device.
void main_menu::fill_video_input_menu(menu& popup) {
  popup.clear();
  video_input_list_ = sources_.video_inputs();
  if (video_input_list_.size() > static_cast<std::size_t>(range_width))
    video_input_list_.resize(range_width);
  if (video_input_list_.empty()) {
    popup.append_item(video_input_first, translate_("no_video_input_devices"), false);
    return;
  }
  int id = video_input_first;
  for (const auto& device : video_input_list_) {
    const std::string name = sources_.video_input_name(device);
    // A device without a name is greyed out but still takes an id; skipping it would shift the
    // devices after it onto the wrong list entries.
    if (name.empty())
      popup.append_item(id++, u"(unnamed device)", false);
    else
      popup.append_item(id++, utf8_to_utf16(name));
  }
}

// Only the name is shown; the whole entry stays in the list, since opening needs it.
void main_menu::fill_unsaved_menu(menu& popup) {
  popup.clear();
  unsaved_list_ = sources_.unsaved_compositions();
  if (unsaved_list_.size() > static_cast<std::size_t>(range_width))
    unsaved_list_.resize(range_width);
  if (unsaved_list_.empty()) {
    popup.append_item(unsaved_first, translate_("no_unsaved_items"), false);
    return;
  }
  int id = unsaved_first;
  for (const auto& entry : unsaved_list_) popup.append_item(id++, utf8_to_utf16(entry.name));
}

// Tries the dynamic ranges first, each limited to the list as last filled, then the fixed tables.
// Before a dynamic menu has been filled its list is empty and its ids match nothing.
void main_menu::on_menu_command(int id) {
  int n = range_index(id, add_recent_first, add_recent_list_.size());
  if (n >= 0) {
    // Copied: the action may reopen the menu and refill the list.
    const auto entry = add_recent_list_[static_cast<std::size_t>(n)];
    sources_.add_file_as_layer(entry.path, entry.flag != 0);
    return;
  }
  n = range_index(id, open_recent_first, open_recent_list_.size());
  if (n >= 0) {
    // Taken by copy for the same reason as above, as are the device and the unsaved entry below.
    const auto entry = open_recent_list_[static_cast<std::size_t>(n)];
    sources_.open_composition_file(entry.path);
    return;
  }
  n = range_index(id, video_input_first, video_input_list_.size());
  if (n >= 0) {
    const auto device = video_input_list_[static_cast<std::size_t>(n)];
    sources_.add_video_input(device);
    return;
  }
  n = range_index(id, unsaved_first, unsaved_list_.size());
  if (n >= 0) {
    const auto entry = unsaved_list_[static_cast<std::size_t>(n)];
    sources_.open_unsaved_composition(entry);
    return;
  }
  const std::string_view entry = table_entry(id);
  // Unknown ids and separators are ignored without running anything.
  if (entry.empty() || entry == "-") return;
  // Nothing here asks whether the command is enabled; greying out happens in update_menu_item when
  // the popup opens.
  commands_.execute_command(std::string(entry));
}

}  // namespace vkr

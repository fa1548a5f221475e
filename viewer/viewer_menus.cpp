// The viewer's popup menus.
#include "viewer/viewer_menus.h"

#include <cmath>
#include <cstdio>

#include "cache/frame_cache.h"
#include "commands/key_names.h"
#include "foundation/format.h"
#include "foundation/string_table.h"
#include "foundation/text.h"

namespace vkr {

namespace {

std::u16string widen(const char* s) { return utf8_to_utf16(s); }

// The caption with its shortcut after a tab, as the presenter shows it; 0 is no shortcut.
std::u16string with_shortcut(std::u16string caption, key_code key) {
  // A key code of 0 returns the caption unchanged, so the menu shows no empty shortcut column text
  // for it.
  if (key != 0) caption += u'\t' + shortcut_display_name_wide(key);
  return caption;
}

}  // namespace

// Caption, shortcut, enabled and checked state are read from the registry once, while the item is
// added, so a menu has to be built anew for each showing. The item keeps a reference to the
// registry, which must outlive the menu.
void add_command(ui::control_menu& menu, const command_registry& registry,
                 const std::string& name) {
  if (name.empty() || name == "-") {
    menu.add_separator();
    return;
  }
  auto caption = with_shortcut(registry.command_text(name), registry.command_shortcut(name));
  // The name is captured by copy because the parameter may refer to a temporary, as it does when
  // build_viewer_menu passes a string literal.
  auto run = [&registry, name] { registry.execute_command(name); };
  const bool enabled = registry.is_command_enabled(name);
  if (registry.is_command_checkable(name))
    menu.add_check_item(std::move(caption), run, registry.is_command_checked(name), enabled);
  else
    menu.add_item(std::move(caption), run, enabled);
}

void build_viewer_menu(ui::control_menu& menu, const command_registry& registry) {
  // Array order is menu order, and an empty entry becomes a separator in add_command.
  static const char* const entries[] = {"reset_pan_and_zoom",
                                        "",
                                        "toggle_fullscreen",
                                        "",
                                        "toggle_timeline",
                                        "toggle_layer_stack",
                                        "toggle_infobar",
                                        "toggle_property_panel",
                                        "toggle_pv_tooltip",
                                        "",
                                        "toggle_mask",
                                        "toggle_grid",
                                        "toggle_vsync",
                                        "",
                                        "resize_window_to_fit",
                                        "",
                                        "mail_screen_as_jpeg",
                                        "mail_screen_as_png",
                                        "",
                                        "clipboard_copy_mask",
                                        "clipboard_copy_screen",
                                        "",
                                        "clipboard_paste",
                                        "clipboard_paste_frame",
                                        "clipboard_paste_image",
                                        "",
                                        "internal_copy_color"};
  for (const char* name : entries) add_command(menu, registry, name);
}

namespace {
// One value shared by the whole program; it keeps the last colour set until the next call replaces
// it.
lib::color picked;
}  // namespace

void set_picked_color(const lib::color& color) { picked = color; }
lib::color picked_color() { return picked; }

void show_viewer_menu(const lib::color& under_pointer, const command_registry& registry) {
  // Stored before the menu opens, so that a command run from it can read through picked_color the
  // colour that was under the pointer.
  set_picked_color(under_pointer);
  ui::control_menu menu;
  build_viewer_menu(menu, registry);
  menu.show(true);
}

// The items hold a reference to the state and change it directly when chosen, so s must outlive
// the menu. The check marks show the state at build time.
void build_zoom_menu(ui::control_menu& menu, state& s, ui::point view_size,
                     const command_registry& registry) {
  static const int percents[] = {25, 50, 100, 200, 400};
  menu.begin_radio_items();
  for (const int p : percents) {
    // These steps give 0.25, 0.5, 1, 2 and 4, which a double holds exactly, so the equality test
    // below is reliable. A step such as 110 would lose that property.
    const double scale = p / 100.0;
    const std::string caption = std::to_string(p) + "%";
    // The shortcut is looked up under the command name with its argument, such as "zoom=50",
    // although the item itself sets the zoom without running that command.
    const key_code key = registry.command_shortcut("zoom=" + std::to_string(p));
    // Exact: a zoom between the steps checks none.
    menu.add_check_item(
        with_shortcut(widen(caption.c_str()), key), [&s, scale] { s.set_zoom(scale); },
        s.vertical_zoom() == scale);
  }
  menu.end_radio_items();
  menu.add_separator();
  // Pan and zoom are reset before fitting, so the fit starts from the default view. The lambda
  // refers to the state object itself, so the copies kept by the two items below stay valid after
  // this function returns.
  const auto fit = [&s](ui::point size) {
    s.reset_pan_position();
    s.reset_zoom_factor();
    s.zoom_to_fit(size.x, size.y);
  };
  menu.add_item(translate("pv_zcm_fit_window"), [fit, view_size] { fit(view_size); });
  // The mask size is read when the item is chosen, whereas the window size above is fixed when the
  // menu is built.
  menu.add_item(translate("pv_zcm_fit_mask"), [fit, &s] {
    const auto m = s.mask_size();
    fit({m.x, m.y});
  });
  menu.add_separator();
  struct sd_view {
    const char* key;
    double zoom;
    double aspect;
  };
  // Zoom and pixel aspect belong together: the first row shows the picture at half size with an
  // aspect of 1.1111.
  static const sd_view views[] = {{"pv_zcm_hd720_ntsc", 0.5, 1.1111},
                                  {"pv_zcm_hd720_pal", 0.6, 0.9375},
                                  {"pv_zcm_hd1080_ntsc", 0.34, 1.1111},
                                  {"pv_zcm_hd1080_pal", 0.4, 0.9375}};
  for (const auto& v : views)
    menu.add_item(translate(v.key), [&s, v] {
      s.set_zoom(v.zoom);
      s.set_pixel_aspect(v.aspect);
      s.set_mask_transforms_enabled(false);
    });
}

void show_zoom_menu(state& s, ui::point view_size, const command_registry& registry) {
  ui::control_menu menu;
  build_zoom_menu(menu, s, view_size, registry);
  menu.show(true);
}

// Both items derive their mark from the same flag, so exactly one of the two is checked.
void build_fps_menu(ui::control_menu& menu, state& s) {
  const bool dropping = s.can_drop_frames();
  menu.begin_radio_items();
  menu.add_check_item(
      translate("pv_fps_can_drop_frames"), [&s] { s.set_can_drop_frames(true); }, dropping);
  menu.add_check_item(
      translate("pv_fps_cannot_drop_frames"), [&s] { s.set_can_drop_frames(false); }, !dropping);
  menu.end_radio_items();
}

void show_fps_menu(state& s) {
  ui::control_menu menu;
  build_fps_menu(menu, s);
  menu.show(true);
}

void build_memory_menu(ui::control_menu& menu) {
  const std::int32_t limit = cache_memory_limit();
  menu.begin_radio_items();
  // Offers 10, 20, 30, 40 and 50; a limit between them, such as 25, leaves the group without a
  // check.
  for (std::int32_t p = 10; p <= 50; p += 10)
    menu.add_check_item(
        widen((std::to_string(p) + "%").c_str()), [p] { set_cache_memory_limit(p); }, p == limit);
  menu.end_radio_items();
}

void show_memory_menu() {
  ui::control_menu menu;
  build_memory_menu(menu);
  menu.show(true);
}

// Counter 0 selects the first counter and any other value the second, both for the check mark and
// for the setter.
void add_counter_item(ui::control_menu& menu, const char* key, std::int32_t type, state& s,
                      int counter) {
  const std::int32_t current = counter == 0 ? s.counter_type() : s.counter2_type();
  menu.add_check_item(
      translate(key),
      [&s, type, counter] {
        if (counter == 0)
          s.set_counter_type(type);
        else
          s.set_counter2_type(type);
      },
      current == type);
}

void build_counter_menu(ui::control_menu& menu, state& s, int counter) {
  menu.begin_radio_items();
  add_counter_item(menu, "tc_frame", 0, s, counter);
  add_counter_item(menu, "tc_timecode", 1, s, counter);
  add_counter_item(menu, "tc_frame_from_name", 2, s, counter);
  add_counter_item(menu, "tc_embedded_frame", 3, s, counter);
  add_counter_item(menu, "tc_embedded_timecode", 4, s, counter);
  // The type numbers are passed explicitly, so 6 can stand before 5: display order is independent
  // of the stored value.
  add_counter_item(menu, "tc_embedded_timecode2", 6, s, counter);
  add_counter_item(menu, "tc_embedded_keycode", 5, s, counter);
  menu.end_radio_items();
}

void show_counter_menu(state& s, int counter) {
  ui::control_menu menu;
  build_counter_menu(menu, s, counter);
  menu.show(true);
}

// Returns true only if a preset was chosen, in which case value holds it; otherwise value is
// untouched. Storing a default for the size also returns false.
bool show_aspect_menu(double& value, std::int32_t width, std::int32_t height, state& s) {
  ui::control_menu menu;
  bool chosen = false;
  menu.begin_radio_items();
  for (const double p : pixel_aspect_presets) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "%.3f", p);
    // The tolerance lets a value that differs slightly from the preset still check it: a
    // difference of 0.0005 matches, 0.002 does not.
    menu.add_check_item(
        widen(caption),
        [&value, &chosen, p] {
          // Writes to the caller's variable and to a local flag, so this has to run before
          // show_aspect_menu returns.
          value = p;
          chosen = true;
        },
        std::fabs(value - p) < 0.001);
  }
  menu.end_radio_items();
  // A default is kept per picture size, so the item appears only when both dimensions are
  // positive.
  if (width > 0 && height > 0) {
    menu.add_separator();
    const double current = value;
    menu.add_item(lib::format(translate("pvm_set_default_aspect"), current, width, height),
                  [&s, width, height, current] { set_default_aspect(s, width, height, current); });
  }
  menu.show(true);
  // Relies on show having run the chosen item's action by the time it returns.
  return chosen;
}

void set_default_aspect(state& s, std::int32_t width, std::int32_t height, double value) {
  // An aspect of 1.0 is kept as the absence of an entry: setting 2.0 for 1920 x 1080 adds one, and
  // setting 1.0 later removes it. Zero and negative values also remove the entry.
  if (value <= 0.0 || value == 1.0)
    s.default_aspects().erase({width, height});
  else if (width > 0 && height > 0)
    s.default_aspects()[{width, height}] = value;
}

}  // namespace vkr

// The option bar's settings menus: channel view, safe area and mask, background colour,
// display synchronisation, cache resolution and external output, each built from the
// state's current values into one menu model that a popup or a control's menu shows.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/color.h"
#include "state/state_services.h"

namespace vkr {

class state;

// What the menus read and do beyond the state; the program installs one that reaches the
// viewer's output and the desktop, tests a fake.
class settings_menu_services {
 public:
  virtual ~settings_menu_services() = default;
  virtual std::u16string translate(std::string_view key);
  // The colour dialog on red, green and blue; false when cancelled.
  virtual bool choose_color(lib::color& color);
  // A colour held as clipboard text; false when there is none.
  virtual bool clipboard_color(lib::color& color);
  // The configuration of the running output; asked only while one runs. A width of 0 means
  // it has reported none yet.
  virtual state_services::output_config current_ext_output();
  // What the configuration's device would accept, without starting it.
  virtual state_services::output_config fit_ext_output(state_services::output_config config);
  // The synchronisation item; by default the state's switch.
  virtual void toggle_vsync(state& s);
};

// The installed services; without any, defaults that translate by the string table, read
// the clipboard, cancel the dialog and fit nothing.
settings_menu_services& settings_services();
// Null restores the defaults. The object must outlive its installation.
void install_settings_services(settings_menu_services* services);

// A menu as built, before it is shown: separators and items in order, each item with its
// action, check mark and radio mark as a control's menu has them.
class settings_menu {
 public:
  struct entry {
    bool separator = false;
    std::u16string caption;
    std::function<void()> action;
    bool enabled = true;
    bool checked = false;
    bool radio = false;
  };

  void add_item(std::u16string caption, std::function<void()> action, bool enabled = true);
  // Between begin_radio_items and end_radio_items the mark is a radio mark.
  void add_check_item(std::u16string caption, std::function<void()> action, bool checked,
                      bool enabled = true);
  void add_separator();
  void begin_radio_items() { radio_ = true; }
  void end_radio_items() { radio_ = false; }

  const std::vector<entry>& entries() const { return entries_; }

 private:
  std::vector<entry> entries_;
  bool radio_ = false;
};

// A radio group of the values first, first + 1, ..., one translated caption key each, the
// current one marked; a value in breaks_before is preceded by a separator.
void add_radio_group(settings_menu& m, settings_menu_services& t,
                     std::initializer_list<const char*> keys, std::int32_t first,
                     std::int32_t current, std::function<void(std::int32_t)> set,
                     bool enabled = true, std::initializer_list<std::int32_t> breaks_before = {});

// The mask sizes offered, and the picture ratios fitted into the selected layer.
struct mask_preset {
  std::int32_t width, height;
};
inline constexpr mask_preset mask_size_presets[14] = {
    {320, 240}, {360, 240}, {352, 288}, {360, 288},  {640, 480},   {720, 480},   {720, 486},
    {720, 540}, {720, 576}, {768, 576}, {1280, 720}, {1920, 1080}, {2048, 1080}, {2048, 1556}};
inline constexpr double mask_aspect_presets[6] = {4.0 / 3.0, 5.0 / 3.0, 16.0 / 9.0,
                                                  1.85,      2.35,      2.39};

// The largest rectangle of the ratio inside w x h, rounded half away from zero.
mask_preset fit_aspect(std::int32_t w, std::int32_t h, double ratio);

// The menus' contents. The actions refer to s and services, which must outlive the menu.
void build_view_menu(settings_menu& m, state& s, settings_menu_services& services);
void build_mask_menu(settings_menu& m, state& s, settings_menu_services& services);
void build_back_color_menu(settings_menu& m, state& s, settings_menu_services& services);
void build_vsync_menu(settings_menu& m, state& s, settings_menu_services& services);
void build_cache_resolution_menu(settings_menu& m, state& s, settings_menu_services& services);
void build_ext_device_menu(settings_menu& m, state& s, settings_menu_services& services);

// Shows the menu at the cursor and runs the chosen item's action; a dismissed menu runs
// nothing.
void show_settings_menu(const settings_menu& m);

// Built and shown at once.
void show_view_menu(state& s, settings_menu_services& services = settings_services());
void show_mask_menu(state& s, settings_menu_services& services = settings_services());
void show_back_color_menu(state& s, settings_menu_services& services = settings_services());
void show_vsync_menu(state& s, settings_menu_services& services = settings_services());
void show_cache_resolution_menu(state& s, settings_menu_services& services = settings_services());
void show_ext_device_menu(state& s, settings_menu_services& services = settings_services());

// The external-output button's tooltip: device, on or off, size and rate; until a running
// output reports its own, the size and rate it was asked for.
std::u16string ext_output_tooltip(const state& s,
                                  settings_menu_services& services = settings_services());

}  // namespace vkr

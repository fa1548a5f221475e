// The option bar's settings menus: channel view, safe area and mask, background colour,
// display synchronisation, cache resolution and external output, each built from the
// state's current values, shown at the cursor and acting on the chosen item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/color.h"
#include "state/state_services.h"

namespace vkr {

class state;

// What the menus read beyond the state; the program installs one that reaches the viewer's
// output and the desktop, tests a fake.
class settings_menu_services {
 public:
  virtual ~settings_menu_services() = default;
  virtual std::u16string translate(std::string_view key);
  // The colour dialog on red, green and blue; false when cancelled.
  virtual bool choose_color(lib::color& color);
  // A colour held as clipboard text; false when there is none.
  virtual bool clipboard_color(lib::color& color);
  // The configuration of the running output; asked only while one runs.
  virtual state_services::output_config current_ext_output();
  // What the configuration's device would accept, without starting it.
  virtual state_services::output_config fit_ext_output(state_services::output_config config);
};

// The installed services; without any, defaults that translate by the string table, read
// the clipboard, cancel the dialog and fit nothing.
settings_menu_services& settings_services();
// Null restores the defaults. The object must outlive its installation.
void install_settings_services(settings_menu_services* services);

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

void show_view_menu(state& s, settings_menu_services& services = settings_services());
void show_mask_menu(state& s, settings_menu_services& services = settings_services());
void show_back_color_menu(state& s, settings_menu_services& services = settings_services());
void show_vsync_menu(state& s, settings_menu_services& services = settings_services());
void show_cache_resolution_menu(state& s, settings_menu_services& services = settings_services());
void show_ext_device_menu(state& s, settings_menu_services& services = settings_services());

// The external-output button's tooltip: device, on or off, size and rate.
std::u16string ext_output_tooltip(const state& s,
                                  settings_menu_services& services = settings_services());

}  // namespace vkr

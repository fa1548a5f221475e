// The option bar's right-click menus: the channel views, the stereo eyes and modes, the
// server's address, the cache resolution, the display synchronisation, the external output,
// the background colour and the mask.
#pragma once

#include <utility>

#include "shell/ui/control_services.h"
#include "timeline/edits.h"
#include "timeline/option_bar.h"

namespace vkr::timeline {

void fill_view_menu(ui::control_menu& m, vkr::state& s);
void fill_stereo_menu(ui::control_menu& m, vkr::state& s, const command_runner& run);
void fill_http_menu(ui::control_menu& m, const option_services& services);
void fill_resolution_menu(ui::control_menu& m, vkr::state& s);
void fill_vsync_menu(ui::control_menu& m, vkr::state& s, const command_runner& run);
void fill_ext_menu(ui::control_menu& m, vkr::state& s);
void fill_back_color_menu(ui::control_menu& m, vkr::state& s, const option_services& services);
void fill_mask_menu(ui::control_menu& m, vkr::state& s);

inline constexpr std::pair<std::int32_t, std::int32_t> mask_size_presets[] = {
    {320, 240}, {360, 240}, {352, 288}, {360, 288},  {640, 480},   {720, 480},   {720, 486},
    {720, 540}, {720, 576}, {768, 576}, {1280, 720}, {1920, 1080}, {2048, 1080}, {2048, 1556}};
inline constexpr double mask_aspect_presets[] = {4.0 / 3.0, 5.0 / 3.0, 16.0 / 9.0,
                                                 1.85,      2.35,      2.39};
// The largest size of the aspect (width / height) inside w x h, one side kept.
std::pair<std::int32_t, std::int32_t> fit_aspect(std::int32_t w, std::int32_t h, double aspect);

// The external-output button's tooltip: turning on or off which device at what size and rate.
std::u16string ext_output_tooltip(const vkr::state& s);

}  // namespace vkr::timeline

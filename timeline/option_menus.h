// The option bar's right-click menus: the channel views, the stereo eyes and modes, the
// server's address, the cache resolution, the display synchronisation, the external output,
// the background colour and the mask.
#pragma once

#include "shell/ui/control_services.h"
#include "timeline/edits.h"
#include "timeline/option_bar.h"

namespace vkr::timeline {

// The settings menus are the command table's own contents; here they are shown as a
// control's menu, with the bar's colour dialog, clipboard and commands.
void fill_view_menu(ui::control_menu& m, vkr::state& s);
void fill_stereo_menu(ui::control_menu& m, vkr::state& s, const command_runner& run);
void fill_http_menu(ui::control_menu& m, const option_services& services);
void fill_resolution_menu(ui::control_menu& m, vkr::state& s);
void fill_vsync_menu(ui::control_menu& m, vkr::state& s, const command_runner& run);
void fill_ext_menu(ui::control_menu& m, vkr::state& s);
void fill_back_color_menu(ui::control_menu& m, vkr::state& s, const option_services& services);
void fill_mask_menu(ui::control_menu& m, vkr::state& s);

}  // namespace vkr::timeline

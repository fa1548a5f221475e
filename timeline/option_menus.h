// The option bar's right-click menus: the channel views, the stereo eyes and modes, the
// server's address, the cache resolution, the display synchronisation, the external output,
// the background colour and the mask.
#pragma once

#include "timeline/action_menu.h"
#include "timeline/edits.h"
#include "timeline/option_bar.h"

namespace vkr::timeline {

void fill_view_menu(action_menu& m, vkr::state& s);
void fill_stereo_menu(action_menu& m, vkr::state& s, const command_runner& run);
void fill_http_menu(action_menu& m, const option_services& services);
void fill_resolution_menu(action_menu& m, vkr::state& s);
void fill_vsync_menu(action_menu& m, vkr::state& s, const command_runner& run);
void fill_ext_menu(action_menu& m, vkr::state& s);
void fill_back_color_menu(action_menu& m, vkr::state& s, const option_services& services);
void fill_mask_menu(action_menu& m, vkr::state& s);

}  // namespace vkr::timeline

// The controls' own menus (choosers, fields) shown by the program's drawn popup menus, and
// the colour dialog of the colour fields.
#pragma once

#include <functional>

#include "commands/menu.h"

namespace vkr::app {

// Shows a popup at the pointer and answers the chosen command id, 0 when dismissed.
using popup_tracker = std::function<int(vkr::menu& popup, unsigned flags)>;

// Installs the controls' menu presenter over the tracker and the desktop's colour dialog;
// an empty tracker removes both.
void install_control_services(popup_tracker track);

}  // namespace vkr::app

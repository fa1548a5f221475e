// The pixel-aspect menu: the common presets and, for a picture of known size, an entry that
// makes the current aspect the default of every picture of that size.
#pragma once

#include <cstdint>

#include "shell/ui/control_services.h"
#include "state/state.h"

namespace panel {

inline constexpr double aspect_presets[] = {
    0.8888889, 0.9, 0.9375, 1.0, 1.0666667, 1.1111111, 1.125, 1.2, 1.3333333, 1.4222222, 1.5, 2.0};

// Fills the menu; choosing a preset stores it into aspect, which must outlive the menu.
void build_aspect_menu(ui::control_menu& menu, double& aspect, std::int32_t width,
                       std::int32_t height, vkr::state& s);
// Builds the menu and shows it at the pointer.
void show_aspect_menu(double& aspect, std::int32_t width, std::int32_t height, vkr::state& s);

}  // namespace panel

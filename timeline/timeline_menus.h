// The right-click menus of the timeline strip: the rate presets of the rate edit, the length
// commands of the length edit and the first-frame number of the composition start handle.
#pragma once

#include <functional>

#include "commands/command_registry.h"
#include "shell/ui/control_services.h"

namespace vkr {
class state;
}

namespace vkr::timeline {

class timeline_area;

// Rates in hundredths of a frame per second.
inline constexpr std::int32_t rate_presets[] = {2398, 2400, 2500, 2997, 3000, 5000, 5994, 6000};

void fill_rate_menu(ui::control_menu& m, vkr::state& s);
void fill_length_menu(ui::control_menu& m,
                      const vkr::command_registry& commands = vkr::command_registry::program());
void fill_frame_base_menu(ui::control_menu& m, vkr::state& s);

// The frame-base menu as the strip's start handle shows it on a right click.
std::function<void()> frame_base_menu(vkr::state& s);
// Gives the strip's two edits their menus.
void install_edit_menus(timeline_area& area, vkr::state& s,
                        const vkr::command_registry& commands = vkr::command_registry::program());

}  // namespace vkr::timeline

// The two right-click menus of the track rows: the blend, alpha and depth modes of the
// clicked layer (applied to the selection), and the layer commands of the body.
#pragma once

#include <array>
#include <string_view>

#include "shell/ui/control_services.h"
#include "state/state.h"

namespace vkr {
class command_registry;
}

namespace vkr::timeline {

// Radio groups marking the layer's modes; the choices act on every selected layer.
ui::control_menu make_effect_menu(vkr::state& s, const track_info& layer);

// The body menu's command names in order; "" and "-" are separators.
extern const std::array<std::string_view, 35> body_menu_commands;

// Each entry shows its command's caption, shortcut, enabled state and check mark; a name
// without a command is shown greyed under its translated name.
ui::control_menu make_command_menu(const command_registry& commands, const std::string_view* names,
                                   std::size_t count);
ui::control_menu make_body_menu(const command_registry& commands);

}  // namespace vkr::timeline

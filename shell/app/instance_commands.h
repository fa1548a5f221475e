// The commands of the program's instances: the forwarding switches, whose work is done
// before start-up, and starting another copy of the player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_registry.h"

namespace vkr::app {

// Starts a program with arguments; 0 or the error number.
using program_starter =
    std::function<int(const std::string& program, const std::vector<std::string>& arguments)>;

// Registers "attach", "use_existing_window", "attach_nf" (nothing left to do once the
// player runs) and "launch_new_instance". Without a starter, new copies start detached.
void register_instance_commands(command_registry& commands, program_starter start = {});

}  // namespace vkr::app

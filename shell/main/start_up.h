// The program's start: a later start hands its line to the running player, then the
// configuration, the commands and the command line, then the window and its loop, and
// the teardown after it.
#pragma once

#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "platform/folders.h"
#include "shell/main/player.h"
#include "shell/main/program_parts.h"
#include "state/state.h"

namespace vkr::app {

// The exit code of the program; args[0] is the program path.
int run_program(const std::vector<std::string>& args, const program_parts& parts);

// "messages.txt" of the configuration, user and documents folders, later entries
// replacing earlier ones; missing files add nothing.
void load_messages(const platform::folder_environment& environment);

// The settings file of the settings folder; false, with the defaults kept, when there
// is none or it cannot be read. A file that did not read whole is moved aside to
// "NAME.damaged" (replacing an older file) and notice says so; when it cannot be moved
// (a folder of that name, a read-only folder) left_unsaved says why the exit must not
// write over it. Otherwise both are unchanged.
bool load_player_settings(vkr::state& s, const program_parts& parts, std::string& notice,
                          std::string& left_unsaved);

// The commands of the program itself: ending it, its window modes and the HTTP server.
void register_program_commands(command_registry& commands, player& p);

}  // namespace vkr::app

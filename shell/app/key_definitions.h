// Key bindings from "keydefs.txt" files: each line is a key name and the commands it runs.
// The program's configuration folder holds the default file; the user's folders override it.
#pragma once

#include <istream>
#include <string>

#include "commands/command_registry.h"
#include "platform/folders.h"

namespace vkr::app {

// Every line binds its first word's key to the remaining words (a leading "--" dropped),
// replacing the key's earlier binding; a key alone binds an empty list, which swallows
// the key. Lines without words, and lines whose key does not parse, change nothing.
void parse_key_definitions(std::istream& in, command_registry& commands);

// Reads the file of that name in the standard folder; a missing folder or file reads
// as empty.
void load_key_definitions(int folder_id, const std::string& file_name, command_registry& commands,
                          const platform::folder_environment& environment);

// The configuration, user and documents folders' "keydefs.txt", in that order.
void load_all_key_definitions(command_registry& commands,
                              const platform::folder_environment& environment);

}  // namespace vkr::app

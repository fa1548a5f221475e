// The numbered standard folders of the installation and of the user, after the XDG base
// directories: every path given ends with "/".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vkr::platform {

// The folder numbers; callers store and pass them as plain ints.
enum standard_folder_id : int {
  folder_config = 0,       // program folder + "config/"
  folder_user = 1,         // program folder + "user/"
  folder_documents = 2,    // the user's documents folder + "Velkaro/", never created
  folder_httpdocs = 3,     // program folder + "httpdocs/"
  folder_local_data = 4,   // $XDG_STATE_HOME/velkaro/ (window placement)
  folder_app_data = 5,     // $XDG_CONFIG_HOME/velkaro/ (settings)
  folder_recent = 6,       // $XDG_STATE_HOME/velkaro/ (recent items)
  folder_local_data2 = 7,  // $XDG_DATA_HOME/velkaro/
  folder_program = 8,      // the folder of the running program
  folder_temporary = 9,    // $TMPDIR, else /tmp/
  folder_luts = 10,        // program folder + "LUTs/"
  folder_scripts = 11,     // program folder + "scripts/after_save/"
};

// Where the folders come from; tests give a made-up one.
struct folder_environment {
  // An environment variable, or none when unset.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The folder of the running program, absolute, with a trailing "/"; empty when unknown.
  std::string program_folder;
  // The home folder of the account, used when $HOME is unset or not absolute.
  std::string account_home;
};

// The process's own: its environment, /proc/self/exe and the password database.
folder_environment process_folder_environment();

// Fills path with the folder's path and returns true; false for a number outside the
// table or a folder that cannot be determined. With create, folders 4 to 7 are made
// (with their base folders, private to the user) when missing; when that fails the
// result is false and path holds the base folder. Nothing else is ever created.
bool standard_folder(int folder_id, bool create, std::string& path);
bool standard_folder(int folder_id, bool create, std::string& path,
                     const folder_environment& environment);

}  // namespace vkr::platform

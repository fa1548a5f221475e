// Standard folders after the XDG base directories and the program's own folder.
#include "platform/folders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/process.h"

namespace vkr::platform {
namespace {

// The program's subfolder in the user's XDG folders, and in the documents folder.
constexpr const char* xdg_subfolder = "velkaro";
constexpr const char* documents_subfolder = "Velkaro";

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// path with exactly one trailing "/" (the root stays "/").
std::string with_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // An empty path would become "/" here, so callers make sure the path is absolute first. "/cfg//"
  // becomes "/cfg/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A relative or empty HOME counts as unset and the account's home takes over. The result ends with
// "/", so callers append names without a separator.
std::optional<std::string> home_folder(const folder_environment& env) {
  // XDG asks for absolute paths and says to ignore any other.
  if (env.variable)
    if (auto home = env.variable("HOME"); home && absolute(*home)) return with_slash(*home);
  if (absolute(env.account_home)) return with_slash(env.account_home);
  return std::nullopt;
}

// The home is looked up only when the variable is of no use, so an absolute XDG variable serves
// even without a home. default_below_home has to be relative and end with "/": "/home/u/" and
// ".config/" give "/home/u/.config/".
std::optional<std::string> xdg_base(const folder_environment& env, const char* variable,
                                    const char* default_below_home) {
  if (env.variable)
    if (auto value = env.variable(variable); value && absolute(*value)) return with_slash(*value);
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  return *home + default_below_home;
}

// The documents entry of xdg-user-dirs' file: XDG_DOCUMENTS_DIR="$HOME/Documents", the
// value either below $HOME or absolute, with "\" escaping the next character.
std::optional<std::string> user_dirs_documents(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::string line;
  // The loop does not stop at the first match: a later valid entry replaces an earlier one, as a
  // repeated assignment would in a shell.
  std::optional<std::string> found;
  // The file is a few lines; a huge one is not this file.
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    std::size_t i = line.find_first_not_of(" \t");
    // Comparing at the first non-blank character lets indented entries through and drops comments,
    // which begin with "#".
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
    std::string value;
    bool closed = false;
    // Starts just behind the opening quote, which is part of the key. An escaped quote is added to
    // the value by the first branch and so does not end it.
    for (i += key.size(); i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    // A value without its closing quote is dropped, and an entry found earlier stands.
    if (!closed) continue;
    if (value == "$HOME") {
      found = home;
    } else if (value.compare(0, 6, "$HOME/") == 0) {
      // home already ends with "/", so the six characters of "$HOME/" are cut off: "$HOME/Papiere"
      // gives "/home/u/Papiere/". Something like "$HOMER/x" fits none of the branches and is
      // ignored.
      found = with_slash(home + value.substr(6));
    } else if (absolute(value)) {
      found = with_slash(value);
    }
  }
  return found;
}

std::optional<std::string> documents_folder(const folder_environment& env) {
  // Needed even when the user-dirs file names an absolute folder: without a home there is no
  // documents folder.
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  if (auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config/"))
    if (auto docs = user_dirs_documents(*config + "user-dirs.dirs", *home)) return docs;
  return *home + "Documents/";
}

std::optional<std::string> program_folder_of(const folder_environment& env) {
  if (!absolute(env.program_folder)) return std::nullopt;
  return with_slash(env.program_folder);
}

// Makes the folder and every missing folder above it, private to the user; an existing
// folder is no failure, an existing file in its place is.
bool make_folders(const std::string& folder) {
  // Starts at 1 so that the leading "/" does not give an empty name. For "/a/b/" the parts are
  // "/a", "/a/b" and at the end "/a/b/", which by then exists and passes as a folder.
  for (std::size_t end = 1; end <= folder.size(); ++end) {
    if (end < folder.size() && folder[end] != '/') continue;
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) == 0) continue;
    // mkdir reports EEXIST for a file as well, so stat decides. It follows links, so a link to a
    // folder is accepted.
    if (errno != EEXIST) return false;
    struct stat st;
    if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

}  // namespace

folder_environment process_folder_environment() {
  folder_environment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end with a NUL, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  env.program_folder = program_folder();
  struct passwd entry;
  struct passwd* result = nullptr;
  // Holds the strings that entry points to, so pw_dir is copied into env before this goes out of
  // scope. An entry too long for it makes the call fail and leaves account_home empty.
  std::vector<char> text(16384);
  if (::getpwuid_r(::getuid(), &entry, text.data(), text.size(), &result) == 0 && result &&
      result->pw_dir)
    env.account_home = result->pw_dir;
  return env;
}

bool standard_folder(int folder_id, bool create, std::string& path) {
  return standard_folder(folder_id, create, path, process_folder_environment());
}

bool standard_folder(int folder_id, bool create, std::string& path, const folder_environment& env) {
  const char* program_subfolder = nullptr;
  switch (folder_id) {
    case folder_config:
      program_subfolder = "config/";
      break;
    case folder_user:
      program_subfolder = "user/";
      break;
    case folder_httpdocs:
      program_subfolder = "httpdocs/";
      break;
    case folder_program:
      program_subfolder = "";
      break;
    case folder_luts:
      program_subfolder = "LUTs/";
      break;
    case folder_scripts:
      program_subfolder = "scripts/after_save/";
      break;
    default:
      break;
  }
  // Tests the pointer, not the text: the program folder itself has the subfolder "" and must come
  // in here too. The create flag plays no part for these folders.
  if (program_subfolder) {
    auto base = program_folder_of(env);
    if (!base) return false;
    path = *base + program_subfolder;
    return true;
  }

  if (folder_id == folder_temporary) {
    std::optional<std::string> tmp;
    if (env.variable) tmp = env.variable("TMPDIR");
    // An empty or relative TMPDIR is treated like an unset one.
    path = tmp && absolute(*tmp) ? with_slash(*tmp) : std::string("/tmp/");
    return true;
  }

  if (folder_id == folder_documents) {
    // Only read from, so never created.
    auto docs = documents_folder(env);
    if (!docs) return false;
    path = *docs + documents_subfolder + "/";
    return true;
  }

  std::optional<std::string> base;
  switch (folder_id) {
    case folder_local_data:
    case folder_recent:
      base = xdg_base(env, "XDG_STATE_HOME", ".local/state/");
      break;
    case folder_app_data:
      base = xdg_base(env, "XDG_CONFIG_HOME", ".config/");
      break;
    case folder_local_data2:
      base = xdg_base(env, "XDG_DATA_HOME", ".local/share/");
      break;
    default:
      return false;
  }
  if (!base) return false;
  // Set before anything is created, so that either failure below leaves the caller with the base
  // folder. The full path replaces it at the end.
  path = *base;
  if (create && !make_folders(*base)) return false;
  const std::string folder = *base + xdg_subfolder + "/";
  if (create && !make_folders(folder)) return false;
  path = folder;
  return true;
}

}  // namespace vkr::platform

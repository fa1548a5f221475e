// Change notification on one folder (not its subfolders), over inotify: what a layer
// uses to follow a sequence that a renderer is still writing.
#pragma once

#include <memory>
#include <string>

namespace vkr::platform {

// A watch for written, resized, created, deleted and renamed files in the folder (UTF-8
// path; "\" separates too). Empty when the folder cannot be watched. Copies share the
// watch; it closes when the last one goes.
std::shared_ptr<void> open_folder_watch(const std::string& folder);

// Whether the folder changed since the last call; never blocks. False for an empty watch.
// A watch that fails is emptied (and false answered); a watched folder that is removed
// answers true once, then nothing more.
bool folder_watch_changed(std::shared_ptr<void>& watch);

}  // namespace vkr::platform

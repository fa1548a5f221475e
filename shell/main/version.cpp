// The version text comes from the build (the project's version in CMake).
#include "shell/main/version.h"

#include "foundation/path.h"

#ifndef VKR_VERSION_TEXT
#define VKR_VERSION_TEXT "0.0.0.0"
#endif

namespace vkr::app {

std::string version_string() { return VKR_VERSION_TEXT; }

std::string product_title() { return "Velkaro 64 " + version_string(); }

std::string window_title(const std::string& composition_path) {
  if (composition_path.empty()) return product_title();
  return path_filename(composition_path) + " - " + product_title();
}

}  // namespace vkr::app

// The program's version text and the product title that window titles and message boxes
// show.
#pragma once

#include <string>

namespace vkr::app {

// "major.minor.patch.build" of the project's version.
std::string version_string();
// "Velkaro 64 " and the version text.
std::string product_title();
// The title of the main window: the composition file's name, " - " and the product
// title; the product title alone for an unnamed composition.
std::string window_title(const std::string& composition_path);

}  // namespace vkr::app

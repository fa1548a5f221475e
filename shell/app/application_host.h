// What the command line, command files and dropped files need of the player: opening
// paths as layers or compositions and the state of the main window. The player fills it in.
#pragma once

#include <string>

#include "platform/clipboard.h"

namespace vkr::app {

class application_host {
 public:
  virtual ~application_host() = default;

  // Reports its own failures and leaves an empty composition then.
  virtual void open_composition_file(const std::string& path) = 0;
  // Each reports a path that cannot be opened; processing goes on.
  virtual void add_file_as_layer(const std::string& path, bool single_image, bool append,
                                 bool other_view) = 0;
  virtual void open_with_range(const std::string& path, const std::string& range) = 0;
  virtual void open_forced_sequence(const std::string& path) = 0;
  // The selected layer takes the file as its new source.
  virtual void replace_layer_file(const std::string& path, bool single_image) = 0;
  virtual void add_clipboard_layer(const platform::clipboard_picture& picture) = 0;

  virtual bool exit_requested() const = 0;
  virtual void bring_to_front() = 0;
};

}  // namespace vkr::app

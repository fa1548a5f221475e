// The commands of the application itself that the main menu names: compositions and
// their files, command files, the add and replace dialogs, the selected frame's file in
// the desktop, saving, mailing and copying pictures, the clipboard and the cache.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "foundation/image.h"
#include "platform/dialogs.h"
#include "shell/app/command_processor.h"
#include "shell/app/composition_glue.h"
#include "state/state.h"

namespace vkr::app {

// The pictures the save, mail and copy commands take.
enum class picture_kind {
  screen,  // the viewer as the screen shows it
  frame,   // the selected layer's frame at its own size
  mask,    // the composed frame inside the mask
};

// What the commands need of the main window.
class application_window {
 public:
  virtual ~application_window() = default;
  // False, with the reason in why, when there is no such picture now.
  virtual bool picture(picture_kind kind, img::image& out, std::string& why) = 0;
  // The composed frame inside the mask at composition time t, as picture(mask) gives it at
  // the displayed frame.
  virtual bool mask_picture_at(double t, img::image& out, std::string& why) {
    (void)t;
    return picture(picture_kind::mask, out, why);
  }
  // A failure the user asked to know of, such as a save that did not happen.
  virtual void report_failure(const std::string& message) = 0;
  virtual void set_transient(bool transient) = 0;
};

// What the commands ask the user; the desktop's dialogs unless a test puts fakes here.
class application_dialogs {
 public:
  virtual ~application_dialogs() = default;
  virtual bool open_media(std::string& path, const std::string& title,
                          platform::add_options* options);
  virtual bool open_composition(std::string& path);
  virtual bool save_composition(std::string& path, const std::string& title);
  virtual bool open_command_file(std::string& path);
  // path proposes the file and receives the chosen one; the extension selects the format.
  virtual bool save_picture(std::string& path, const std::string& title);
  virtual bool browse_for_folder(const std::string& title, std::string& path);
  virtual bool open_with(const std::string& path);
  virtual bool show_in_folder(const std::string& path);
};

// Starts a program found on the search path with the arguments; 0 or the error number.
using program_runner =
    std::function<int(const std::string& program, const std::vector<std::string>& arguments)>;

struct application_context {
  vkr::state& state;
  composition_glue& compositions;
  command_processor& processor;
  application_window& window;
  application_dialogs& dialogs;
  // Where mailed and copied pictures are written, with a trailing "/"; mailed ones stay
  // for the mail program to attach.
  std::string temporary_folder;
  // Empty: the program is looked for on PATH and started detached.
  program_runner run_program;
};

// The full path of the program in one of PATH's folders; empty when none has it.
std::string find_on_path(const std::string& program, const std::string& path_variable);

// Registers the application commands; the context and everything it names must outlive
// the registry's use of them.
void register_application_commands(command_registry& commands, application_context& context);

}  // namespace vkr::app

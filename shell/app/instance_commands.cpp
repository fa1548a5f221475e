// Registration of the instance commands.
#include "shell/app/instance_commands.h"

#include <cstring>

#include "foundation/diagnostics.h"
#include "platform/detached_process.h"

namespace vkr::app {

void register_instance_commands(command_registry& commands, program_starter start) {
  // A second start forwards its line before the player exists; the running player gets
  // the switch with the line and has nothing more to do for it.
  commands.register_command(
      "attach", [] {}, "Add the arguments to a running Velkaro, if any");
  commands.register_command(
      "use_existing_window", [] {}, "An alias for --attach");
  commands.register_command(
      "attach_nf", [] {}, "As --attach, without bringing the running Velkaro to the front");
  if (!start) start = platform::start_detached;
  commands.register_command(
      "launch_new_instance",
      [start] {
        const std::string program = platform::own_program_path();
        const int error = program.empty() ? ENOENT : start(program, {});
        if (error != 0)
          print_diagnostic("\"%s\": Cannot start a new copy: %s\n", program.c_str(),
                           std::strerror(error));
      },
      "Starts a new copy of Velkaro");
}

}  // namespace vkr::app

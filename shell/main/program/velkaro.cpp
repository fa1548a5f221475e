// The player program velkaro: the shell's start-up with the parts built above it.
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "resources/interface_images.h"
#include "shell/main/start_up.h"

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  vkr::app::program_parts parts;
  parts.image_pack = interface_image_pack();
  // The viewer joins here (parts.make_viewer), and the settings and composition files
  // and the opening of media as their subsystems provide them.
  const std::vector<std::string> args(argv, argv + argc);
  return vkr::app::run_program(args, parts);
}

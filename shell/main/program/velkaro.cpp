// The player program velkaro: the shell's start-up with the parts built above it.
#include <string>
#include <vector>

#include "persistence/recent_items.h"
#include "platform/parallel.h"
#include "resources/interface_images.h"
#include "shell/main/start_up.h"
#include "state/open_media.h"

namespace {

void open_media(vkr::state& s, const vkr::app::open_request& r) {
  using kind = vkr::app::open_request::kind;
  switch (r.type) {
    case kind::layer:
    case kind::directory:  // a folder goes through the same loader chain
      vkr::add_file_as_layer(s, r.path, r.single_image, r.append, r.other_view);
      break;
    case kind::range:
      s.open_frame_range(r.path, r.range);
      break;
    case kind::replace:
      vkr::replace_layer_file(s, r.path, r.single_image);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  vkr::app::program_parts parts;
  parts.image_pack = interface_image_pack();
  vkr::set_recent_item_hook(&add_recent_item);
  parts.open_media = &open_media;
  // The viewer joins here (parts.make_viewer), and the settings and composition files
  // as their subsystems provide them.
  const std::vector<std::string> args(argv, argv + argc);
  return vkr::app::run_program(args, parts);
}

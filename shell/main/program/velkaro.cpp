// The player program velkaro: the shell's start-up with the parts built above it.
#include <string>
#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "persistence/composition_file.h"
#include "persistence/layer_loaders.h"
#include "persistence/recent_items.h"
#include "persistence/settings_file.h"
#include "platform/parallel.h"
#include "resources/interface_images.h"
#include "shell/main/start_up.h"
#include "state/open_media.h"
#include "viewer/preview_area.h"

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

bool load_settings(vkr::state& s, const std::string& path) {
  load_settings_file(path, s);
  return true;
}

void save_settings(vkr::state& s, const std::string& path) {
  try {
    save_settings_file(path, s);
  } catch (const io::exception& e) {
    report_io_error(e);  // the old file stays whole
  }
}

bool open_composition(vkr::state& s, const std::string& path) {
  try {
    open_composition_path(path, true, s, track_loaders{});
    return true;
  } catch (const io::exception& e) {
    report_io_error(e);
    s.new_composition();  // never half a composition
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  vkr::app::program_parts parts;
  parts.image_pack = interface_image_pack();
  vkr::set_recent_item_hook(&add_recent_item);
  parts.open_media = &open_media;
  parts.make_viewer = &vkr::make_preview_area;
  parts.load_settings = &load_settings;
  parts.save_settings = &save_settings;
  parts.open_composition = &open_composition;
  const std::vector<std::string> args(argv, argv + argc);
  return vkr::app::run_program(args, parts);
}

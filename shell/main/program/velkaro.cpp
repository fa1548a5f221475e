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
#include "timeline/state_model.h"
#include "timeline/timeline_area.h"
#include "timeline/track_area.h"
#include "timeline/transport_bar.h"
#include "viewer/preview_area.h"

namespace {

void open_media(vkr::state& s, const vkr::app::open_request& r) {
  using kind = vkr::app::open_request::kind;
  switch (r.type) {
    case kind::layer:
    case kind::directory:  // a folder goes through the same loader chain
      // The range text is not read here, and the range case in turn passes on only the path and
      // the frame limits, none of the flags.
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

// An exception from the reader passes through to load_player_settings, which moves a damaged file
// aside before the save at exit can write over it. Caught here, that step would not happen.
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

// The transport bars, the timeline strip and the layer rows below the viewer, their
// controls running commands by name.
struct bars {
  // The runner keeps a reference to commands, not a copy, so the registry must outlive the bars.
  // The name is passed on only when a control runs it.
  bars(vkr::state& s, vkr::command_registry& commands)
      : run([&commands](const std::string& name) { commands.execute_command(name); }),
        model(s),
        main_bar(vkr::timeline::make_main_transport_bar(s, run)),
        full_screen_bar(vkr::timeline::make_full_screen_transport_bar(s, run)),
        timeline(model, 48, vkr::platform::cursor_shape::size_we, run,
                 vkr::timeline::state_actions(s, {})),
        track(s, 67, vkr::platform::cursor_shape::size_we, &commands) {}
  // Members are initialised in the order declared here, whatever order the constructor lists. run
  // and model must stay above the bars and the timeline that are built from them.
  vkr::timeline::command_runner run;
  vkr::timeline::state_model model;
  vkr::timeline::control_area main_bar;
  vkr::timeline::control_area full_screen_bar;
  vkr::timeline::timeline_area timeline;
  vkr::timeline::track_area track;
};

vkr::app::window_panels make_panels(vkr::state& s, vkr::command_registry& commands,
                                    vkr::app::main_window_glue&) {
  // The panels below are plain pointers into this one heap object, so it has to stay alive as long
  // as the window uses them.
  auto made = std::make_shared<bars>(s, commands);
  vkr::app::window_panels panels;
  panels.panels.control_area = &made->main_bar;
  panels.panels.second_control_area = &made->full_screen_bar;
  panels.panels.timeline_area = &made->timeline;
  panels.panels.track_area = &made->track;
  // A shared_ptr to void still destroys the object as bars, since the deleter was fixed when it
  // was made.
  panels.owner = made;
  return panels;
}

}  // namespace

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  // connect_viewer, add_picture_layer, discard_composition, outputs and compose_mask are not set
  // below and stay empty.
  vkr::app::program_parts parts;
  parts.image_pack = interface_image_pack();
  // Set before run_program, which can already open media while it runs the command line.
  vkr::set_recent_item_hook(&add_recent_item);
  parts.open_media = &open_media;
  parts.make_viewer = &vkr::make_preview_area;
  parts.make_panels = &make_panels;
  parts.load_settings = &load_settings;
  parts.save_settings = &save_settings;
  parts.open_composition = &open_composition;
  const std::vector<std::string> args(argv, argv + argc);
  return vkr::app::run_program(args, parts);
}

// The application commands' side of the running player.
#include "shell/main/application_wiring.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/diagnostics.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "shell/app/frame_pictures.h"

namespace vkr::app {

std::string unsaved_folder() {
  std::string folder;
  if (!platform::standard_folder(platform::folder_local_data2, true, folder))
    platform::standard_folder(platform::folder_temporary, false, folder);
  return folder + "unsaved/";
}

application_wiring::application_wiring(player& p, vkr::state& s, command_registry& commands,
                                       program_parts& parts)
    : player_(p),
      state_(s),
      unsaved_(unsaved_folder()),
      glue_(s, *this, unsaved_, sources_),
      compose_mask_(parts.compose_mask) {
  unsaved_.adopt_existing();
  parts.open_composition = [this](vkr::state&, const std::string& path) {
    return glue_.open_composition_file(path);
  };
  parts.discard_composition = [this](vkr::state&) { glue_.discard_composition(true); };
  parts.add_picture_layer = [](vkr::state& st, const platform::clipboard_picture& picture) {
    if (!add_picture_layer(st, picture))
      print_diagnostic("The clipboard picture cannot be added as a layer\n");
  };
  std::string temporary;
  platform::standard_folder(platform::folder_temporary, false, temporary);
  context_ = std::make_unique<application_context>(
      application_context{s,
                          glue_,
                          p.processor(),
                          *this,
                          dialogs_,
                          temporary + "velkaro-" + std::to_string(::getuid()) + "/",
                          {}});
  register_application_commands(commands, *context_);
}

void application_wiring::set_composition_path(std::string path) {
  player_.set_composition_path(std::move(path));
}

bool application_wiring::picture(picture_kind kind, img::image& out, std::string& why) {
  switch (kind) {
    case picture_kind::frame:
      return selected_layer_frame(state_, out, why);
    case picture_kind::screen: {
      // The viewer's rows of the last painted canvas.
      img::image& canvas = player_.core().canvas();
      const int rows =
          std::min(canvas.height, player_.core().layout({canvas.width, canvas.height}).anchor.y);
      if (canvas.width <= 0 || rows <= 0) {
        why = "The viewer shows nothing";
        return false;
      }
      out.create("BGR", 8, canvas.width, rows);
      const std::size_t n = static_cast<std::size_t>(canvas.width) * rows;
      for (int c = 0; c < 3; ++c)
        std::copy(canvas.planes[c].begin(), canvas.planes[c].begin() + n, out.planes[c].begin());
      return true;
    }
    case picture_kind::mask:
      return mask_picture_at(state_.display_frame(), out, why);
  }
  return false;
}

bool application_wiring::mask_picture_at(double t, img::image& out, std::string& why) {
  if (compose_mask_) return compose_mask_(state_, t, out, why);
  why = "The composed frame inside the mask is not available";
  return false;
}

void application_wiring::report_failure(const std::string& message) {
  // Never a box inside the command: one on a command line would hold back the exit after
  // it. The box comes with the window's next frame, unless the program ends first.
  player_.notify(message, platform::message_kind::error);
}

}  // namespace vkr::app

// The R3D tab of the property panel: how the selected layer's camera clip is decoded (decode
// resolution, video track, look preset, white balance, ISO, exposure, output colour space and
// gamma curve), and the camera kit's version. Active only for a layer that reads such a clip.
#pragma once

#include <string>

#include "shell/ui/chooser.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// The selected layer reads an R3D clip.
bool r3d_layer_selected(const vkr::state& s);

// The video tracks of the selected clip: one, or two for a clip with two exposure tracks.
class video_track_chooser final : public ui_basic_chooser {
 public:
  video_track_chooser(vkr::state& s, int x, int y, int width, int height);
  int choice_count() override;
  int first_choice() override { return 0; }
  int next_choice(int id) override;
  int previous_choice(int id) override;
  std::u16string choice_caption(int id) override;

 private:
  vkr::state& state_;
};

class pp_tab_r3d final : public ui_group {
 public:
  pp_tab_r3d(vkr::state& s, int height);
  // The version line as built, before the string table is asked.
  static std::string version_text();
};

}  // namespace panel

// The source tab: which image layer of a multi-layer file the selected layer shows, its
// channel view, which version of its file it reads, and the stereo eye it is shown in.
#pragma once

#include <string>

#include "shell/ui/chooser.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// Ids: -1 the whole image, 0..n-1 the image layers that the selected layer's file lists.
class img_layer_chooser final : public ui_basic_chooser {
 public:
  img_layer_chooser(vkr::state& s, int x, int y, int width, int height);

  int choice_count() override;
  int first_choice() override { return -1; }
  int next_choice(int id) override;
  int previous_choice(int id) override;
  std::u16string choice_caption(int id) override;

 private:
  vkr::state& state_;
};

// Ids: 0..n-1 the version tokens of the selected layer's last scan. Its right-click menu
// also offers a new scan, even while no version is known.
class version_chooser final : public ui_basic_chooser {
 public:
  version_chooser(vkr::state& s, int x, int y, int width, int height);

  int choice_count() override;
  int first_choice() override { return 0; }
  int next_choice(int id) override;
  int previous_choice(int id) override;
  std::u16string choice_caption(int id) override;

  void show_menu();

 private:
  vkr::state& state_;
};

class pp_tab_source final : public ui_group {
 public:
  pp_tab_source(vkr::state& s, int height);
};

}  // namespace panel

// The effects tab: the selected layer's two colour keys, and the border and safe-area frames
// the viewer draws over it.
#pragma once

#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// A layer is selected and its kind has pixels of its own to key.
bool keyable(const vkr::state& s);

class pp_tab_effects final : public ui_group {
 public:
  pp_tab_effects(vkr::state& s, int height);

  // The check box at (x, y), then the colour row, the gain and the threshold 19 apart;
  // y comes back at the threshold's row.
  void add_key_rows(vkr::state& s, int x, int& y, bool primary);
};

}  // namespace panel

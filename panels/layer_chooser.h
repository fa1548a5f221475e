// A chooser over the layers of the composition by id, with "none" (0) first: it steps from
// none to the top layer, down the stack and back to none.
#pragma once

#include <functional>

#include "shell/ui/chooser.h"
#include "state/state.h"

namespace panel {

class ui_layer_chooser final : public ui_basic_chooser {
 public:
  ui_layer_chooser(vkr::state& s, int x, int y, int width, int height,
                   std::function<bool()> enabled, std::function<int()> getter,
                   std::function<void(int)> setter);

  // The layers and none.
  int choice_count() override;
  int first_choice() override { return 0; }
  // The layer below; none after the bottom layer and after an id that names no layer.
  int next_choice(int id) override;
  // The layer above; none before the top layer, the bottom layer for an unknown id.
  int previous_choice(int id) override;
  // "3. name", or "--" for none and for an id that names no layer.
  std::u16string choice_caption(int id) override;

 private:
  vkr::state& state_;
};

}  // namespace panel

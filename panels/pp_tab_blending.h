// The blending tab: how the selected layer is combined with the layers under it (blend,
// alpha and depth modes with their inversions, opacity and fades) and which other layer's
// channel gives it its alpha.
#pragma once

#include <functional>

#include "panels/bound_rows.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// The selected layer names a layer of the composition as its alpha source.
bool has_alpha_source(const vkr::state& s);
// ... and combines that source with a channel of its own.
bool has_alpha_source_blend(const vkr::state& s);

// The opacity in percent, 0 while the layer is hidden; 0 or less hides the layer, and any
// value from 1 shows it again at that opacity (at most 100).
number_binding opacity_row(vkr::state& s);
// A fade length in frames: rounded, never below 0.
number_binding fade_row(vkr::state& s, std::int32_t track_info::*member);

// An integer setting of a chooser, stored as chosen.
struct choice_binding {
  std::function<int()> get;
  std::function<void(int)> set;
};
choice_binding bind_choice(vkr::state& s, std::int32_t track_info::*member);

class pp_tab_blending final : public ui_group {
 public:
  pp_tab_blending(vkr::state& s, int height);

 private:
  vkr::state& state_;
};

}  // namespace panel

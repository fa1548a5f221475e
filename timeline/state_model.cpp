// The strip's double-click operations on the player state.
#include "timeline/state_model.h"

namespace vkr::timeline {

boundary_actions state_actions(vkr::state& s, std::function<void()> show_frame_base_menu) {
  return {[&s] { s.trim_leading_gap(); },
          [&s] { s.work_area_in_to_previous_boundary(); },
          [&s] { s.work_area_out_to_next_boundary(); },
          [&s] { s.fit_length_to_layers(); },
          [&s] { s.restart_preload(); },
          std::move(show_frame_base_menu)};
}

}  // namespace vkr::timeline

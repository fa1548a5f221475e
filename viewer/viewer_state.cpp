// The viewer state's derived geometry.
#include "viewer/viewer_state.h"

#include "viewer/view_geometry.h"

namespace vkr {

// The vkr:: prefix is needed: unqualified, the name would find this member, which takes no
// arguments.
math::point2<int> viewer_state::displayed_mask_size() const {
  return vkr::displayed_mask_size(mask_size(), zoom_x(), zoom_y(), mask_transforms_enabled());
}

math::point2<int> viewer_state::composition_center(int width, int height) const {
  // The offset is added to the view's middle: (20, -10) in 1000 x 600 gives (520, 290).
  const math::point2<int> o = image_to_view({0, 0});
  return {width / 2 + o.x, height / 2 + o.y};
}

math::point2<int> viewer_state::mask_center(int width, int height) const {
  return mask_transforms_enabled() ? composition_center(width, height)
                                   : math::point2<int>{width / 2, height / 2};
}

}  // namespace vkr

// The pixel aspects remembered per source size.
#include "state/state.h"

namespace vkr {

void state::set_default_aspect(std::int32_t width, std::int32_t height, double aspect) {
  if (aspect <= 0 || aspect == 1.0) {
    default_aspect_.erase({width, height});
  } else if (width > 0 && height > 0) {
    default_aspect_[{width, height}] = aspect;
  }
}

}  // namespace vkr

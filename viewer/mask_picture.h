// The composed frame inside the mask as a picture of its own: the composition at 100 %,
// centred, cut to the mask's size, for the save, mail and copy commands.
#pragma once

#include <string>

#include "foundation/image.h"
#include "state/state.h"
#include "viewer/viewer_state.h"

namespace vkr {

// The composition at time t into picture at the state's mask size, whatever the viewer's
// pan, zoom, channel view, grid or mask overlay. "BGR", or "BGRA" with straight colour when
// the background is transparent. False, with the reason in why, when nothing is composed.
bool compose_mask_picture(viewer_state& s, double t, img::image& picture, std::string& why);
bool compose_mask_picture(state& s, double t, img::image& picture, std::string& why);

}  // namespace vkr

// The pictures the HTTP server sends for "/W,H": the composition at the displayed frame,
// composed as the viewer composes it, without its overlays.
#pragma once

#include <memory>

#include "shell/http/frame_requests.h"
#include "shell/ui/interface_core.h"
#include "state/state.h"

namespace vkr {

// A renderer over a viewer made by make_preview_area for s. Once the viewer is gone, or
// while the composition has a negative length, the picture is left as it is given.
http::frame_renderer composition_frame_renderer(std::weak_ptr<ui::view_area> viewer, state& s);

}  // namespace vkr

// The HTTP server's pictures of the composition.
#include "viewer/http_frames.h"

#include <utility>

#include "viewer/preview_area.h"

namespace vkr {

// Renders HTTP pictures through the viewer, held only weakly so that the renderer never keeps it
// alive; s is captured by reference and must outlive the renderer.
http::frame_renderer composition_frame_renderer(std::weak_ptr<ui::view_area> viewer, state& s) {
  return [viewer = std::move(viewer), &s](img::image& picture) {
    const std::shared_ptr<ui::view_area> view = viewer.lock();
    auto* area = dynamic_cast<preview_area*>(view.get());
    if (!area || s.length() < 0) return;
    area->render_composition(picture, s.display_frame());
  };
}

}  // namespace vkr

// The frame cache's repaint calls, answered by the repaint requests that the interface core
// takes at every paint.
#include "shell/ui/paint_services.h"

#include "foundation/repaint_requests.h"

namespace ui {

void paint_services::request_repaint() { ::request_repaint(); }

void paint_services::note_evicted_path(const std::string& path) { ::note_evicted_path(path); }

}  // namespace ui

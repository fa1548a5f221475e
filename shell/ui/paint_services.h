// The frame cache's repaint calls, answered by the repaint requests that the interface core
// takes at every paint.
#pragma once

#include "cache/frame_cache.h"

namespace ui {

class paint_services final : public cache_services {
 public:
  void request_repaint() override;
  void note_evicted_path(const std::string& path) override;
};

}  // namespace ui

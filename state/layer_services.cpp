// The default layer services: the layers' own sound, preload scheduling and re-reading.
#include "state/layer_services.h"

#include "layers/track_info.h"

bool layer_services::fill_audio(track_info& layer, double t, std::int32_t comp_rate, double speed,
                                std::uint8_t* out, std::size_t bytes) {
  return layer.fill_audio(t, comp_rate, speed, out, bytes, false);
}

void layer_services::schedule_preload(track_info& layer, std::int32_t t, std::int32_t) {
  // The preload workers read at the resolution the state gave the cache.
  layer.preload(false, t, t + 1, false);
}

void layer_services::preload(track_info& layer, bool caching_off, std::int32_t first,
                             std::int32_t last, bool parallel) {
  layer.preload(caching_off, first, last, parallel);
}

void layer_services::invalidate_frames(track_info& layer) { layer.invalidate_frames(); }

void layer_services::mark_changed_frames(track_info& layer, const std::string& path) {
  layer.mark_changed_frames(path);
}

void layer_services::scan_versions(track_info& layer) { layer.scan_versions(); }

void layer_services::update_modified(track_info& layer) { layer.update_modified(); }

void layer_services::update_frame(track_info& layer, double t) { layer.update_frame(t); }

// The default layer services: what the layer record itself can do, nothing more.
#include "state/layer_services.h"

#include "layers/track_info.h"

bool layer_services::fill_audio(track_info&, double, std::int32_t, double, std::uint8_t*,
                                std::size_t) {
  return false;
}

void layer_services::schedule_preload(track_info&, std::int32_t, std::int32_t) {}

void layer_services::preload(track_info&, bool, std::int32_t, std::int32_t, bool) {}

void layer_services::invalidate_frames(track_info& layer) {
  if (layer.caching_disabled) return;
  switch (layer.kind) {
    case track_info::st_image:
    case track_info::st_sequence:
    case track_info::st_rtv:
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_ph_cine:
    case track_info::st_r3d:
    case track_info::st_zova:
      layer.release_images();
      break;
    default:
      break;
  }
}

void layer_services::mark_changed_frames(track_info&, const std::string&) {}

void layer_services::scan_versions(track_info& layer) { layer.scan_versions(); }

void layer_services::update_modified(track_info&) {}

void layer_services::update_frame(track_info&, double) {}

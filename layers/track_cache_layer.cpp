// The frame cache's view of a layer.
#include "layers/track_cache_layer.h"

std::unique_ptr<cache_layer> track_cache_layer::clone() const {
  return std::make_unique<track_cache_layer>(std::make_unique<track_info>(*layer_));
}

void track_cache_layer::preload_frame(std::int32_t, std::int32_t) {}

bool track_cache_layer::decode_r3d_reduced(std::int32_t, std::int32_t, img::image&) {
  return false;
}

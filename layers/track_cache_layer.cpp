// The frame cache's view of a layer.
#include "layers/track_cache_layer.h"

// Copies the record whether it is borrowed or owned. The result owns its copy, so it may outlive
// this object, and it keeps the same layer id.
std::unique_ptr<cache_layer> track_cache_layer::clone() const {
  return std::make_unique<track_cache_layer>(std::make_unique<track_info>(*layer_));
}

void track_cache_layer::preload_frame(std::int32_t s, std::int32_t resolution, bool alone) {
  layer_->preload_frame(s, resolution, alone);
}

bool track_cache_layer::decode_r3d_reduced(std::int32_t s, std::int32_t resolution,
                                           img::image& out) {
  return layer_->decode_r3d_reduced(s, resolution, out);
}

// The composition hash's view of a layer: the bytes its packed composition record holds, so
// that a change the file would store changes the hash and nothing else does.
#pragma once

#include "layers/track_info.h"
#include "state/composition_hash.h"

namespace vkr {

// Feeds the layer's packed record into the hash.
void hash_stored_layer(hash_archive& out, const track_info& layer);
// Makes hash_stored_layer the state's layer hasher.
void install_stored_layer_hasher();

}  // namespace vkr

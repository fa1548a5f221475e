// The frame-cache calls by which a layer drops its frames and queues their preloads: the
// process-wide cache's by default, a recorder of what a setter dropped in the tests.
#pragma once

#include <cstdint>
#include <string>

class cache_layer;

class layer_cache_calls {
 public:
  virtual ~layer_cache_calls() = default;
  virtual void drop_file(const std::string& path);
  virtual void drop_folder(const std::string& folder);
  virtual void drop_stale(const std::string& path);
  virtual void cancel_preloads(const cache_layer& layer);
  virtual void start_preload(const cache_layer& layer, std::int32_t first, std::int32_t last,
                             std::int32_t step);
};

// The calls in use.
layer_cache_calls& layer_cache();
// Installs calls (null: the process-wide cache's) and answers the ones they replace. Only
// while no layer operation runs, as a test does.
layer_cache_calls* set_layer_cache(layer_cache_calls* calls);

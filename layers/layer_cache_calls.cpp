// The layers' frame-cache calls, forwarded to the process-wide cache.
#include "layers/layer_cache_calls.h"

#include <atomic>

#include "cache/frame_cache.h"

namespace {

// The default target. Its address also means "nothing installed" to set_layer_cache.
layer_cache_calls process_calls;
std::atomic<layer_cache_calls*> installed{&process_calls};

}  // namespace

void layer_cache_calls::drop_file(const std::string& path) { cache_drop_file(path); }
void layer_cache_calls::drop_folder(const std::string& folder) { cache_drop_folder(folder); }
void layer_cache_calls::drop_stale(const std::string& path) { cache_drop_stale(path); }
void layer_cache_calls::cancel_preloads(const cache_layer& layer) { preload_cancel_layer(layer); }
void layer_cache_calls::start_preload(const cache_layer& layer, std::int32_t first,
                                      std::int32_t last, std::int32_t step) {
  preload_start(layer, first, last, step);
}

layer_cache_calls& layer_cache() { return *installed.load(std::memory_order_acquire); }

layer_cache_calls* set_layer_cache(layer_cache_calls* calls) {
  // Null becomes &process_calls, so the pointer is never null and layer_cache() can dereference it
  // unchecked. Only the pointer is swapped: the caller keeps its object alive while it is
  // installed.
  layer_cache_calls* old = installed.exchange(calls ? calls : &process_calls);
  // The default is reported as null, so handing the answer back to set_layer_cache restores the
  // earlier state.
  return old == &process_calls ? nullptr : old;
}

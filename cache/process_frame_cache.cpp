// The process-wide frame cache and the free functions through which the player uses it.
#include <atomic>

#include "cache/frame_cache.h"
#include "foundation/allocation.h"

namespace {

// Null until the first the_frame_cache() call has built the cache. The eviction hook reads this
// pointer instead of calling the_frame_cache(), because an allocation that fails while the cache
// is being built would otherwise re-enter the initialiser of that function's static.
std::atomic<frame_cache*> process_cache{nullptr};

// The allocation retry's hook: a shortage of memory first gives back cached frames.
// Before the cache exists there is nothing to give back.
void evict_for_allocation() {
  // The acquire pairs with the release store in the_frame_cache(): a thread that sees the pointer
  // also sees the finished object behind it. The failing allocation may be on any thread.
  if (frame_cache* cache = process_cache.load(std::memory_order_acquire)) cache->evict_oldest();
}

}  // namespace

// The first caller builds the cache and callers arriving meanwhile wait for it, as the language
// guarantees for a function's static. If the construction throws, the static stays unset and the
// next call tries again.
frame_cache& the_frame_cache() {
  // Never destroyed: a worker abandoned by preload_stop at exit may still use it.
  static frame_cache* const cache = [] {
    auto* made = new frame_cache();
    // Published only once the constructor has returned, and before the hook is installed, so that
    // the hook has a cache to evict from.
    process_cache.store(made, std::memory_order_release);
    lib::set_eviction_hook(&evict_for_allocation);
    return made;
  }();
  return *cache;
}

// Like the functions below, this creates the cache if it is the first to be called, even though it
// only asks for a value.
std::int32_t cache_memory_limit() { return the_frame_cache().memory_limit(); }
void set_cache_memory_limit(std::int32_t percent) { the_frame_cache().set_memory_limit(percent); }
// A worker reads the resolution afresh before each frame, so a change also reaches tasks already
// queued or running, from their next frame on.
void preload_set_resolution(std::int32_t resolution) {
  the_frame_cache().preload_set_resolution(resolution);
}
shared_image cache_find(const frame_key& key) { return the_frame_cache().find(key); }
void cache_store(const frame_key& key, const shared_image& image) {
  the_frame_cache().store(key, image);
}
bool cache_contains(const frame_key& key) { return the_frame_cache().contains(key); }
void cache_touch(const frame_key& key) { the_frame_cache().touch(key); }
void cache_touch_image(const shared_image& image) { the_frame_cache().touch_image(image); }
void cache_clear_map() { the_frame_cache().clear_map(); }
std::uint64_t cache_changes() { return the_frame_cache().changes(); }
// Also drops the preload tasks, queued and running. A frame that is already loading still
// finishes.
void cache_clear() { the_frame_cache().clear(); }
void cache_drop_folder(const std::string& folder) { the_frame_cache().drop_folder(folder); }
void cache_drop_stale(const std::string& path) { the_frame_cache().drop_stale(path); }
void cache_drop_file(const std::string& path) { the_frame_cache().drop_file(path); }
shared_image cache_get_file_image(const img::format& format, const frame_key& key, bool check_stale,
                                  const img::transfer& transfer) {
  return the_frame_cache().get_file_image(format, key, check_stale, transfer);
}
shared_image cache_get_source_image(const frame_key& key, cache_layer& layer,
                                    std::int32_t source_frame, const img::transfer& transfer) {
  return the_frame_cache().get_source_image(key, layer, source_frame, transfer);
}
void fetch_file_image(const img::format& format, const frame_key& key, bool check_stale,
                      const img::transfer& transfer, int view, shared_image& out) {
  the_frame_cache().fetch_file_image(format, key, check_stale, transfer, view, out);
}
void fetch_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                        const img::transfer& transfer, int view, shared_image& out) {
  the_frame_cache().fetch_source_image(key, layer, source_frame, transfer, view, out);
}
void load_file_image(const frame_key& key, bool check_stale, const img::transfer& transfer,
                     int view, shared_image& out, const display_owner& owner) {
  the_frame_cache().load_file_image(key, check_stale, transfer, view, out, owner);
}
void load_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                       const img::transfer& transfer, int view, shared_image& out,
                       const display_owner& owner) {
  the_frame_cache().load_source_image(key, layer, source_frame, transfer, view, out, owner);
}
void cache_drop_orphan_displays() { the_frame_cache().drop_orphan_displays(); }
void preload_file_image(const frame_key& key, const img::transfer& transfer) {
  the_frame_cache().preload_file_image(key, transfer);
}
void preload_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                          const img::transfer& transfer) {
  the_frame_cache().preload_source_image(key, layer, source_frame, transfer);
}
// Does the same eviction as the allocation hook, but creates the cache if there is none, which the
// hook avoids.
void cache_evict_oldest() { the_frame_cache().evict_oldest(); }
void cache_evict_one() { the_frame_cache().evict_one(); }
void cache_trim() { the_frame_cache().trim(); }
void cache_trim_to(std::int32_t limit) { the_frame_cache().trim_to(limit); }
// The range excludes last: 10, 19, 4 loads 10, 14 and 18. The first frame is loaded even when it
// is at or beyond last. The tasks run on a copy of the layer, so the caller keeps its own with its
// pictures.
void preload_start(const cache_layer& layer, std::int32_t first, std::int32_t last,
                   std::int32_t step) {
  the_frame_cache().preload_start(layer, first, last, step);
}
void preload_clear_queue() { the_frame_cache().preload_clear_queue(); }
// Tasks are matched by the layer's id, not by its address, since each task holds a copy.
void preload_cancel_layer(const cache_layer& layer) {
  the_frame_cache().preload_cancel_layer(layer);
}
// Waits for each worker for a limited time only, so a slow decode cannot hold up the exit for
// ever. Afterwards preload_start queues nothing.
void preload_stop() { the_frame_cache().preload_stop(); }

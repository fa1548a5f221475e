// Memory pressure: the eviction steps, the check after every touch, the idle trims.
// The cache has no size of its own; it gives frames back, oldest first, as the memory
// load passes 100 - memory_limit.
#include "cache/frame_cache.h"
#include "foundation/scratch_pool.h"
#include "platform/clock.h"

namespace {

// Ten more frames go when the load passes the limit by five points, or at 97 per cent.
constexpr int extra_evictions = 10;

}  // namespace

void frame_cache::evict_oldest() {
  // An allocation failed: the kept pictures of frames gone are the first to go.
  release_recycled_images();
  take_back(nullptr);
  services().request_repaint();
}

void frame_cache::evict_one() {
  std::string path;
  try {
    if (take_back(&path)) services().note_evicted_path(path);
  } catch (...) {
    // Out of memory for the path or the note: the frame is gone all the same, and
    // only the timeline's mark of it waits for the next look-up.
  }
}

std::int32_t frame_cache::recent_load(std::uint32_t reuse_ms) {
  // Reading the kernel's figures costs several times a cached fetch (see the
  // frame_cache benchmark), and the load moves slowly against frames being touched:
  // one reading serves the touches of a few milliseconds.
  if (reuse_ms == 0) return services().memory_load_percent();
  const std::uint64_t now = vkr::platform::milliseconds() + 1;  // 0 stays "none"
  const std::uint64_t then = load_time_.load(std::memory_order_acquire);
  if (then != 0 && now - then < reuse_ms) return load_value_.load(std::memory_order_relaxed);
  const std::int32_t load = services().memory_load_percent();
  load_value_.store(load, std::memory_order_relaxed);
  load_time_.store(now, std::memory_order_release);
  return load;
}

namespace {

bool far_over(std::int32_t m, std::int32_t l) { return m > 105 - l || m > 96; }

// Steps 2 and 3 of the check for load m and limit l; whether anything was asked to go.
template <class Evict>
bool relieve(std::int32_t m, std::int32_t l, Evict evict) {
  bool evicted = false;
  if (m > 100 - l) {
    evict();
    evicted = true;
  }
  if (far_over(m, l)) {
    for (int i = 0; i < extra_evictions; ++i) evict();
    evicted = true;
  }
  return evicted;
}

}  // namespace

void frame_cache::pressure_check() {
  const std::int32_t m = touch_load(), l = memory_limit();
  if (relieve(m, l, [this] { evict_one(); })) {
    // The system wants the memory back: the kept pictures go with the frames, or the
    // eviction would free nothing until they were all kept.
    release_recycled_images();
    release_freed_cache_memory();
    load_time_.store(0, std::memory_order_release);  // the evictions changed the load
  }
}

void frame_cache::trim_to(std::int32_t limit) {
  // Every pass measures anew, so the trim stops as soon as the load is down. A trim comes
  // while nothing is made (the idle sleep) or before a new preload: the kept pictures of
  // frames gone go back every time, with the frames the load asks for.
  release_recycled_images();
  for (int pass = 0; pass < 32; ++pass) {
    if (relieve(services().memory_load_percent(), limit, [this] { evict_one(); }))
      release_recycled_images();
  }
  release_freed_cache_memory();
  // The scratch pictures of the renders wait for the next one; a trim comes while nothing
  // is drawn (the idle sleep) or before a new preload, when the memory serves better.
  image_pool_trim(0);
}

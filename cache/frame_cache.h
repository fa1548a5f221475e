// The frame cache: decoded frames by frame_key, an index of weak references beside a
// most-recently-used list of strong ones, eviction by memory pressure, and four preload
// workers that fill it ahead of the play head. One process-wide instance serves every
// layer through the free functions at the end; tests make instances of their own.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache_layer.h"
#include "cache/display_copies.h"
#include "cache/frame_key.h"

namespace img {
class format;
class transfer;
struct image;
}  // namespace img

namespace vkr::platform {
class event;
}

using shared_image = std::shared_ptr<img::image>;

// What the cache asks of the player state and the shell; they install their own at
// start-up. Every call may come from any thread.
class cache_services {
 public:
  virtual ~cache_services() = default;
  // Sets the repaint flag under the paint lock. It may run inside a failing allocation
  // of a thread that holds the cache's map or preload lock or the paint lock itself, so
  // the paint lock is recursive and this must not allocate. Never called while the
  // cache holds its list lock.
  virtual void request_repaint() {}
  // Appends the path, under the paint lock, to the list that the next paint pass takes
  // over (the layers then look those frames up again). Never called while the cache
  // holds its list lock; the paint pass takes its list and releases the paint lock
  // before it calls into the cache.
  virtual void note_evicted_path(const std::string& path) { (void)path; }
  // The memory load in per cent (the platform's measure).
  virtual std::int32_t memory_load_percent();
};

// A picture made by the cache for storing. Once stored it is shared and never written:
// display conversions go into another image.
shared_image new_cache_image();
shared_image new_cache_image(const img::image& copy);
bool is_cache_image(const shared_image& image);
// The pictures of frames that left the cache are kept, a few, for the next frames it makes
// (their planes mapped already); these give them back to the system, set how many are kept
// (0 keeps none; for benchmarks), or count them. Every trim and every eviction for memory
// pressure gives them back.
void release_recycled_images() noexcept;
void set_recycled_image_limit(int limit) noexcept;
int recycled_image_count() noexcept;
// Hands the heap's free memory back to the system when a picture was freed since the last
// call, so that the memory load that the cache evicts by sees the frames gone.
void release_freed_cache_memory() noexcept;

// A preload task: a private copy of a layer, without pictures of its own, and the
// source frames current, current + step, ... below last still to load; alone when it was
// made for one frame (the schedule around the play head), not for a run of frames.
struct preload_task {
  std::unique_ptr<cache_layer> layer;
  std::int32_t current = 0;
  std::int32_t last = 0;
  std::int32_t step = 1;
  bool alone = false;
};

class frame_cache {
 public:
  static constexpr int worker_count = 4;
  // The preload workers' share of the machine: OpenMP threads of each worker's
  // parallel loops, so that four workers together use the processors once.
  static int worker_openmp_threads();
  // Whether the calling thread is a preload worker (of any cache): a source that serves
  // one request at a time serves the viewer's before the workers'. The workers mark
  // themselves; a test marks the threads that stand in for them.
  static bool on_preload_worker();
  static void mark_preload_worker();

  // services null: the defaults (no repaint, no notes, the platform's memory load).
  // A memory reading is reused by the touch path for load_reuse_ms (0: every touch
  // measures).
  explicit frame_cache(cache_services* services = nullptr,
                       std::uint32_t load_reuse_ms = default_load_reuse_ms);
  // Stops the workers and waits for them without a time-out.
  ~frame_cache();
  frame_cache(const frame_cache&) = delete;
  frame_cache& operator=(const frame_cache&) = delete;

  static constexpr std::uint32_t default_load_reuse_ms = 2;
  // The preload workers' check before each frame reuses a reading this long: during playback
  // of cached frames they run a few tasks a frame, each a mere touch, and the reading cost
  // more than the rest of the task.
  static constexpr std::uint32_t worker_load_reuse_ms = 20;

  void set_services(cache_services* services);

  // Settings.
  std::int32_t memory_limit() const { return memory_limit_.load(std::memory_order_relaxed); }
  void set_memory_limit(std::int32_t percent) {
    memory_limit_.store(percent, std::memory_order_relaxed);
  }
  void preload_set_resolution(std::int32_t resolution);

  // Index and list.
  shared_image find(const frame_key& key);
  // image must come from new_cache_image (std::invalid_argument otherwise).
  void store(const frame_key& key, const shared_image& image);
  bool contains(const frame_key& key) { return find(key) != nullptr; }
  void touch(const frame_key& key);
  void touch_image(const shared_image& image);
  void clear_map();
  void clear();
  void drop_folder(const std::string& folder);
  void drop_stale(const std::string& path);
  void drop_file(const std::string& path);

  // Frame access.
  shared_image get_file_image(const img::format& format, const frame_key& key, bool check_stale,
                              const img::transfer& transfer);
  // A source frame that another thread is making now is waited for, not made twice: a
  // movie reader asked again for a frame it has just passed must seek back to a key frame.
  // The wait is as long as that thread's decode, which the waiter would otherwise have
  // waited for at the source's lock; it ends at a quit signal.
  shared_image get_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                                const img::transfer& transfer);
  // With an owner, the display picture made is kept as the frame's display copy for the
  // owner and view (the layer that passes it renews it whenever its display changes), and
  // a later fetch hands out that copy instead of converting again. The copies go with
  // their frames (eviction, drops, clear): they are cache memory.
  void fetch_file_image(const img::format& format, const frame_key& key, bool check_stale,
                        const img::transfer& transfer, int view, shared_image& out,
                        const display_owner& owner = {});
  void fetch_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                          const img::transfer& transfer, int view, shared_image& out,
                          const display_owner& owner = {});
  void load_file_image(const frame_key& key, bool check_stale, const img::transfer& transfer,
                       int view, shared_image& out, const display_owner& owner = {}) noexcept;
  void load_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                         const img::transfer& transfer, int view, shared_image& out,
                         const display_owner& owner = {}) noexcept;
  // Drops the display copies whose owner is gone (a layer's display changed).
  void drop_orphan_displays() noexcept { displays_.drop_orphans(); }
  void preload_file_image(const frame_key& key, const img::transfer& transfer) noexcept;
  void preload_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                            const img::transfer& transfer) noexcept;

  // Memory pressure.
  void evict_oldest();
  void evict_one();
  void trim() { trim_to(memory_limit()); }
  void trim_to(std::int32_t limit);
  // The step after every touch_image.
  void pressure_check();

  // Preload workers.
  void preload_start(const cache_layer& layer, std::int32_t first, std::int32_t last,
                     std::int32_t step);
  void preload_clear_queue();
  void preload_cancel_layer(const cache_layer& layer);
  // Stops the workers, waiting for each at most the given time; a worker that does
  // not end in it is left running (the process-wide cache is never destroyed).
  void preload_stop(std::uint32_t first_wait_ms = 4000, std::uint32_t other_wait_ms = 1000);

  // Counts every change of what the cache holds (a frame stored, evicted or dropped), so
  // that a caller that shows its contents can tell when to look again. Any thread.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

  // For tests and diagnostics.
  std::size_t lru_size();
  std::vector<shared_image> lru_snapshot();  // front first
  std::size_t entry_count();
  std::size_t display_copy_count() { return displays_.size(); }
  std::size_t queued_tasks();
  std::size_t running_tasks();  // slots holding a task

 private:
  using lru_list = std::list<shared_image>;
  using lru_index = std::map<const img::image*, lru_list::iterator>;

  cache_services& services() const { return *services_.load(std::memory_order_acquire); }
  std::int32_t touch_load() { return recent_load(load_reuse_ms_); }
  // A memory reading at most reuse_ms old (0: a new one).
  std::int32_t recent_load(std::uint32_t reuse_ms);
  void move_to_front(const shared_image& image);
  // Takes the back entry out of the list, copying its path when path is given.
  bool take_back(std::string* path);
  template <class Predicate>
  void drop_if(Predicate matches);
  void deliver(const shared_image& cached, const img::transfer& transfer, int view,
               shared_image& out, const display_owner& owner);
  bool in_list(const shared_image& image);
  template <class Fetch>
  void load_with_retry(const std::string& path, Fetch fetch, shared_image& out) noexcept;
  void clear_tasks();
  void worker(int n);
  void run_worker(int n);
  class making_turn;

  // Preload state, guarded by preload_lock_ (the handles too).
  std::array<std::thread, worker_count> threads_;
  std::array<std::unique_ptr<vkr::platform::event>, worker_count> events_;
  std::array<std::unique_ptr<vkr::platform::event>, worker_count> ended_;
  bool stopping_ = false;
  std::int32_t preload_resolution_ = cache_full;
  // The list lock is the innermost lock: nothing allocates and no other lock is taken
  // while it is held, so an eviction started by a failing allocation can always take it.
  std::recursive_mutex lru_lock_;
  std::array<std::shared_ptr<preload_task>, worker_count> slots_;  // only worker n fills n
  std::vector<std::shared_ptr<preload_task>> queue_;
  // Expired entries are pruned whenever the map reaches prune_size_.
  std::map<frame_key, std::weak_ptr<img::image>> entries_;
  std::size_t prune_size_;
  std::atomic<std::uint64_t> changes_{0};
  // Adds one to the count as it goes, after whatever was declared after it.
  struct change_count {
    std::atomic<std::uint64_t>& count;
    ~change_count() { count.fetch_add(1, std::memory_order_release); }
  };
  std::recursive_mutex map_lock_;
  std::recursive_mutex preload_lock_;
  // Front most recently used; every image at most once, found through lru_index_.
  lru_list lru_;
  lru_index lru_index_;
  // The display copies of the frames in lru_, dropped as their frames leave it.
  display_copies displays_;

  // The source frames being made now, each by one thread; a second thread that wants one
  // waits on made_. making_lock_ is taken alone, and never while a frame is made.
  std::mutex making_lock_;
  std::condition_variable made_;
  std::vector<std::pair<frame_key, std::thread::id>> making_;

  std::atomic<std::int32_t> memory_limit_{10};
  std::atomic<cache_services*> services_;
  const std::uint32_t load_reuse_ms_;
  std::atomic<std::uint64_t> load_time_{0};  // clock of the reading; 0 none
  std::atomic<std::int32_t> load_value_{0};
};

// Pure picture operations of the cache.
// Reduces in place to a half (resolution 1) or a quarter (2): the top-left sample of
// every 2 x 2 or 4 x 4 block, sizes rounded up, the centre divided.
void downsample_image(img::image& image, std::int32_t resolution);
// The display picture of a cached one through the transfer and the channel view; the
// source is never changed.
void convert_for_display(img::image& out, const img::image& source, const img::transfer& transfer,
                         int view);
// The image's path differs from the key's, or the file's time (when it has one) from the
// time recorded when it was read.
bool cache_image_is_stale(const img::image& image, const frame_key& key);
// A new cache image read by the format from the key's path and image layer.
shared_image make_shared_image(const img::format& format, const frame_key& key);

// The process-wide cache, made on first use and never destroyed, so that a worker
// abandoned at exit never finds it gone. Making it installs its eviction as the
// allocation retry's hook.
frame_cache& the_frame_cache();

// The process-wide cache's operations, as the layers, the state and the shell call them.
std::int32_t cache_memory_limit();
void set_cache_memory_limit(std::int32_t percent);
constexpr std::int32_t preload_thread_count() { return frame_cache::worker_count; }
void preload_set_resolution(std::int32_t resolution);
shared_image cache_find(const frame_key& key);
void cache_store(const frame_key& key, const shared_image& image);
bool cache_contains(const frame_key& key);
void cache_touch(const frame_key& key);
void cache_touch_image(const shared_image& image);
void cache_clear_map();
std::uint64_t cache_changes();
void cache_clear();
void cache_drop_folder(const std::string& folder);
void cache_drop_stale(const std::string& path);
void cache_drop_file(const std::string& path);
shared_image cache_get_file_image(const img::format& format, const frame_key& key, bool check_stale,
                                  const img::transfer& transfer);
shared_image cache_get_source_image(const frame_key& key, cache_layer& layer,
                                    std::int32_t source_frame, const img::transfer& transfer);
void fetch_file_image(const img::format& format, const frame_key& key, bool check_stale,
                      const img::transfer& transfer, int view, shared_image& out);
void fetch_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                        const img::transfer& transfer, int view, shared_image& out);
void load_file_image(const frame_key& key, bool check_stale, const img::transfer& transfer,
                     int view, shared_image& out, const display_owner& owner = {});
void load_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                       const img::transfer& transfer, int view, shared_image& out,
                       const display_owner& owner = {});
void cache_drop_orphan_displays();
void preload_file_image(const frame_key& key, const img::transfer& transfer);
void preload_source_image(const frame_key& key, cache_layer& layer, std::int32_t source_frame,
                          const img::transfer& transfer);
void cache_evict_oldest();
void cache_evict_one();
void cache_trim();
void cache_trim_to(std::int32_t limit);
void preload_start(const cache_layer& layer, std::int32_t first, std::int32_t last,
                   std::int32_t step);
void preload_clear_queue();
void preload_cancel_layer(const cache_layer& layer);
void preload_stop();

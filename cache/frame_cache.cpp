// The frame cache's index and list, the frame fetches built on them, and the drops.
//
// Locks: map_lock_ guards entries_, lru_lock_ guards lru_ and lru_index_; no operation
// here holds both. A failing allocation may evict (take lru_lock_) inside any other
// lock, so nothing allocates while lru_lock_ is held: list and index nodes are made
// before the lock is taken and spliced in, removed nodes are spliced out and freed
// after it is released.
#include "cache/frame_cache.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "color/display_transfer.h"
#include "color/transfer.h"
#include "formats/format.h"
#include "foundation/channel_view.h"
#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "platform/memory.h"
#include "platform/quit_signals.h"
#include "platform/threads.h"  // the events die with the cache

namespace {

// Below this the map is never pruned: a prune costs a pass over the map.
constexpr std::size_t first_prune_size = 1024;

// Never destroyed, like the process-wide cache that uses it.
cache_services& default_services() {
  static cache_services* const services = new cache_services;
  return *services;
}

}  // namespace

std::int32_t cache_services::memory_load_percent() { return vkr::platform::memory_load_percent(); }

frame_cache::frame_cache(cache_services* services, std::uint32_t load_reuse_ms)
    : prune_size_(first_prune_size),
      services_(services ? services : &default_services()),
      load_reuse_ms_(load_reuse_ms) {}

frame_cache::~frame_cache() {
  preload_stop();
  // A test's cache must outlive its workers, whatever the time-outs left running.
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void frame_cache::set_services(cache_services* services) {
  services_.store(services ? services : &default_services(), std::memory_order_release);
}

shared_image frame_cache::find(const frame_key& key) {
  std::lock_guard lock(map_lock_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.lock();
}

void frame_cache::store(const frame_key& key, const shared_image& image) {
  // A foreign image could be written by a later display conversion while the index
  // hands it out.
  if (!is_cache_image(image)) throw std::invalid_argument("frame cache: not a cache image");
  std::lock_guard lock(map_lock_);
  entries_.insert_or_assign(key, image);
  changes_.fetch_add(1, std::memory_order_release);
  // Expired entries are overwritten only by their own key; over a long session of
  // frames that are never shown again they would pile up without bound.
  if (entries_.size() >= prune_size_) {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = it->second.expired() ? entries_.erase(it) : std::next(it);
    prune_size_ = std::max(first_prune_size, 2 * entries_.size());
  }
}

void frame_cache::clear_map() {
  std::map<frame_key, std::weak_ptr<img::image>> gone;
  std::lock_guard lock(map_lock_);
  gone.swap(entries_);
  prune_size_ = first_prune_size;
  changes_.fetch_add(1, std::memory_order_release);
}

std::size_t frame_cache::entry_count() {
  std::lock_guard lock(map_lock_);
  return entries_.size();
}

void frame_cache::move_to_front(const shared_image& image) {
  {
    std::lock_guard lock(lru_lock_);
    const auto it = lru_index_.find(image.get());
    if (it != lru_index_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return;
    }
  }
  // New to the list: its nodes are made before the lock is taken again.
  lru_list fresh{image};
  lru_index scratch;
  scratch.emplace(image.get(), fresh.begin());
  lru_index::node_type node = scratch.extract(scratch.begin());
  std::lock_guard lock(lru_lock_);
  const auto it = lru_index_.find(image.get());
  if (it != lru_index_.end()) {  // another thread put it in meanwhile
    lru_.splice(lru_.begin(), lru_, it->second);
  } else {
    lru_.splice(lru_.begin(), fresh);
    lru_index_.insert(std::move(node));
  }
}

bool frame_cache::take_back(std::string* path) {
  const change_count counted{changes_};  // counted once the image has gone
  lru_list gone;
  lru_index::node_type node;
  {
    std::lock_guard lock(lru_lock_);
    if (lru_.empty()) return false;
    gone.splice(gone.begin(), lru_, std::prev(lru_.end()));
    node = lru_index_.extract(gone.front().get());
  }
  displays_.drop_source(gone.front());
  // The copy allocates, so it waits until the list lock is released; the entry is
  // out of the list already, so an eviction run by this allocation takes another.
  if (path) *path = gone.front()->path;
  return true;  // the image goes here unless somebody else holds it
}

template <class Predicate>
void frame_cache::drop_if(Predicate matches) {
  const change_count counted{changes_};  // counted once the images have gone
  lru_list gone;
  lru_index gone_nodes;  // takes node handles without allocating
  {
    std::lock_guard lock(lru_lock_);
    for (auto it = lru_.begin(); it != lru_.end();) {
      const auto next = std::next(it);
      if (matches(**it)) {
        gone_nodes.insert(lru_index_.extract(it->get()));
        gone.splice(gone.end(), lru_, it);
      }
      it = next;
    }
  }
  for (const shared_image& image : gone) displays_.drop_source(image);
}

void frame_cache::touch(const frame_key& key) {
  if (shared_image image = find(key)) move_to_front(image);
}

void frame_cache::touch_image(const shared_image& image) {
  if (!image) return;
  move_to_front(image);
  services().note_evicted_path(image->path);
  pressure_check();
}

void frame_cache::drop_folder(const std::string& folder) {
  const std::string_view wanted = [&] {
    std::string_view f = folder;
    if (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.remove_suffix(1);
    return f;
  }();
  drop_if([wanted](const img::image& image) {
    std::string_view dir = path_directory_view(image.path);
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
    return dir == wanted;
  });
  services().request_repaint();
}

void frame_cache::drop_stale(const std::string& path) {
  const std::int32_t time = file_time(path);  // once, outside the list lock
  drop_if([&path, time](const img::image& image) {
    return image.path == path && time != 0 && time != image.modified_time;
  });
  services().request_repaint();
}

void frame_cache::drop_file(const std::string& path) {
  drop_if([&path](const img::image& image) { return image.path == path; });
  services().note_evicted_path(path);
}

void frame_cache::clear() {
  clear_tasks();
  lru_list gone;
  lru_index gone_nodes;
  {
    std::lock_guard lock(lru_lock_);
    gone.swap(lru_);
    gone_nodes.swap(lru_index_);
  }
  displays_.clear();
  while (!gone.empty()) gone.pop_back();  // oldest first
  clear_map();
  release_recycled_images();
  vkr::platform::release_free_memory();
  services().request_repaint();
}

std::size_t frame_cache::lru_size() {
  std::lock_guard lock(lru_lock_);
  return lru_.size();
}

std::vector<shared_image> frame_cache::lru_snapshot() {
  std::vector<shared_image> out;
  for (;;) {
    const std::size_t size = lru_size();
    out.reserve(size);
    std::lock_guard lock(lru_lock_);
    if (lru_.size() > out.capacity()) continue;  // grew meanwhile
    out.assign(lru_.begin(), lru_.end());
    return out;
  }
}

shared_image frame_cache::get_file_image(const img::format& format, const frame_key& key,
                                         bool check_stale, const img::transfer& transfer) {
  if (shared_image found = find(key))
    if (!check_stale || !cache_image_is_stale(*found, key)) return found;
  shared_image made;
  if (key.has_table3d) {
    const shared_image base = get_file_image(format, table_free_key(key), check_stale, transfer);
    made = new_cache_image();
    transfer.apply_table3d(*base, *made);
  } else if (key.resolution != cache_full) {
    const shared_image base =
        get_file_image(format, full_resolution_key(key), check_stale, transfer);
    made = new_cache_image(*base);
    downsample_image(*made, key.resolution);
  } else {
    made = make_shared_image(format, key);
  }
  store(key, made);
  return made;
}

// The calling thread's turn to make a source frame: waits while another thread makes the
// same one, then holds the key until the frame is stored or has failed.
class frame_cache::making_turn {
 public:
  making_turn(frame_cache& cache, const frame_key& key) : cache_(cache) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock hold(cache_.making_lock_);
    for (;;) {
      const auto it = std::find_if(cache_.making_.begin(), cache_.making_.end(),
                                   [&](const auto& m) { return m.first == key; });
      // This thread's own making is never waited for.
      if (it == cache_.making_.end() || it->second == self) break;
      // Steps, so that a quit signal ends the wait whatever the maker does.
      cache_.made_.wait_for(hold, std::chrono::milliseconds(100));
      waited_ = true;
      if (vkr::platform::quit_signalled()) return;
    }
    cache_.making_.emplace_back(key, self);
    registered_ = true;
  }
  ~making_turn() {
    if (!registered_) return;
    {
      std::lock_guard hold(cache_.making_lock_);
      // Turns end in the reverse order of their start on a thread, but threads interleave.
      const std::thread::id self = std::this_thread::get_id();
      for (auto it = cache_.making_.rbegin(); it != cache_.making_.rend(); ++it)
        if (it->second == self) {
          cache_.making_.erase(std::next(it).base());
          break;
        }
    }
    cache_.made_.notify_all();
  }
  making_turn(const making_turn&) = delete;
  making_turn& operator=(const making_turn&) = delete;
  // Another thread made the frame meanwhile, or failed to.
  bool waited() const { return waited_; }

 private:
  frame_cache& cache_;
  bool registered_ = false;
  bool waited_ = false;
};

shared_image frame_cache::get_source_image(const frame_key& key, cache_layer& layer,
                                           std::int32_t source_frame,
                                           const img::transfer& transfer) {
  if (shared_image found = find(key)) return found;
  const making_turn turn(*this, key);
  if (turn.waited())
    if (shared_image found = find(key)) return found;
  shared_image made;
  if (key.has_table3d) {
    const shared_image base = get_source_image(table_free_key(key), layer, source_frame, transfer);
    if (!base) return nullptr;
    made = new_cache_image();
    transfer.apply_table3d(*base, *made);
  } else if (key.resolution == cache_full || layer.is_r3d()) {
    made = new_cache_image();
    const bool decoded = key.resolution == cache_full
                             ? layer.read_source_frame(source_frame, *made)
                             : layer.decode_r3d_reduced(source_frame, key.resolution, *made);
    if (!decoded) return nullptr;
    made->path = key.path;  // the source's own file time stays
  } else {
    const shared_image base =
        get_source_image(full_resolution_key(key), layer, source_frame, transfer);
    if (!base) return nullptr;
    made = new_cache_image(*base);
    downsample_image(*made, key.resolution);
  }
  store(key, made);
  return made;
}

bool frame_cache::in_list(const shared_image& image) {
  std::lock_guard lock(lru_lock_);
  return lru_index_.count(image.get()) != 0;
}

void frame_cache::deliver(const shared_image& cached, const img::transfer& transfer, int view,
                          shared_image& out, const display_owner& owner) {
  if (view == vkr::view_rgb && img::is_display_ready(*cached, transfer)) {
    out = cached;
    return;
  }
  if (shared_image kept = displays_.find(cached, owner, view)) {
    out = std::move(kept);
    return;
  }
  // Never write a picture that somebody else holds or that the index may hand out.
  if (!out || out.use_count() != 1 || is_cache_image(out)) out = std::make_shared<img::image>();
  convert_for_display(*out, *cached, transfer, view);
  if (!owner) return;
  displays_.keep(cached, owner, view, out);
  // The frame may have left the list since it was touched, after its copies were dropped.
  if (!in_list(cached)) displays_.drop_source(cached);
}

void frame_cache::fetch_file_image(const img::format& format, const frame_key& key,
                                   bool check_stale, const img::transfer& transfer, int view,
                                   shared_image& out, const display_owner& owner) {
  const shared_image cached = get_file_image(format, key, check_stale, transfer);
  touch_image(cached);
  deliver(cached, transfer, view, out, owner);
}

void frame_cache::fetch_source_image(const frame_key& key, cache_layer& layer,
                                     std::int32_t source_frame, const img::transfer& transfer,
                                     int view, shared_image& out, const display_owner& owner) {
  const shared_image cached = get_source_image(key, layer, source_frame, transfer);
  if (!cached) {
    out.reset();
    return;
  }
  touch_image(cached);
  deliver(cached, transfer, view, out, owner);
}

template <class Fetch>
void frame_cache::load_with_retry(const std::string& path, Fetch fetch,
                                  shared_image& out) noexcept {
  std::exception_ptr failure;
  for (int attempt = 0; attempt < 16 && !failure; ++attempt) {
    try {
      fetch();
      return;
    } catch (const std::bad_alloc&) {
      out.reset();
      if (lru_size() == 0) return;
      evict_one();
      evict_one();
    } catch (...) {
      out.reset();
      failure = std::current_exception();
    }
  }
  if (!failure) return;  // memory stayed short through every attempt
  // Reported outside the handler; a report that cannot be written (short of memory
  // itself) loses only the report.
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const io::exception& error) {
      report_io_error(error);
    } catch (const std::exception& error) {
      report_exception(path, error);
    }
  } catch (...) {
    // Not a standard exception, or the report failed: nothing more to do.
  }
}

void frame_cache::load_file_image(const frame_key& key, bool check_stale,
                                  const img::transfer& transfer, int view, shared_image& out,
                                  const display_owner& owner) noexcept {
  // The format is looked up inside the attempts: the look-up allocates too.
  load_with_retry(
      key.path,
      [&] {
        const img::format* format = img::find_format(key.path.c_str());
        if (!format) {
          out.reset();
          return;
        }
        fetch_file_image(*format, key, check_stale, transfer, view, out, owner);
      },
      out);
}

void frame_cache::load_source_image(const frame_key& key, cache_layer& layer,
                                    std::int32_t source_frame, const img::transfer& transfer,
                                    int view, shared_image& out,
                                    const display_owner& owner) noexcept {
  load_with_retry(
      key.path, [&] { fetch_source_image(key, layer, source_frame, transfer, view, out, owner); },
      out);
}

void frame_cache::preload_file_image(const frame_key& key, const img::transfer& transfer) noexcept {
  try {
    const img::format* format = img::find_format(key.path.c_str());
    if (!format) return;
    touch_image(get_file_image(*format, key, false, transfer));
  } catch (...) {
    // A preload that fails leaves the frame to the fetch, which reports it.
  }
}

void frame_cache::preload_source_image(const frame_key& key, cache_layer& layer,
                                       std::int32_t source_frame,
                                       const img::transfer& transfer) noexcept {
  try {
    touch_image(get_source_image(key, layer, source_frame, transfer));
  } catch (...) {
    // As above.
  }
}

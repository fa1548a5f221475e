// Test support of the frame cache: services with a settable memory load and a paint
// lock, a fake layer whose source frames are small pictures of their number, and
// frame files written by our own writers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cache/cache_layer.h"
#include "cache/frame_cache.h"
#include "color/transfer.h"
#include "formats/format.h"
#include "foundation/image.h"

namespace cache_test {

// The state's and the shell's side: the repaint flag and the noted paths under one
// recursive paint lock, as the paint pass will hold them.
class fake_services : public cache_services {
 public:
  std::atomic<std::int32_t> load{0};
  std::atomic<int> load_reads{0};
  std::atomic<int> repaints{0};
  // Called inside note_evicted_path, under the paint lock (tests allocate there).
  std::function<void()> while_noting;

  void request_repaint() override {
    std::lock_guard lock(paint_lock_);
    ++repaints;
  }
  void note_evicted_path(const std::string& path) override {
    std::lock_guard lock(paint_lock_);
    notes_.push_back(path);
    if (while_noting) while_noting();
  }
  std::int32_t memory_load_percent() override {
    ++load_reads;
    return load.load();
  }
  // The paint pass: takes the list and releases the lock before it uses the cache.
  std::vector<std::string> take_notes() {
    std::vector<std::string> taken;
    std::lock_guard lock(paint_lock_);
    taken.swap(notes_);
    return taken;
  }

 private:
  std::recursive_mutex paint_lock_;
  std::vector<std::string> notes_;
};

// What every copy of a fake layer shares: the frames it was asked for.
struct layer_log {
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::int32_t>> preloaded;  // (layer id, frame)
  std::vector<std::int32_t> alone;  // ids of the layers of tasks made for one frame alone
  std::atomic<int> reads{0};
  std::atomic<int> clones{0};
  std::atomic<int> frames_with_pictures{0};  // preloaded by a copy still holding pictures
  // Runs at the start of every preload_frame, outside every lock of the cache.
  std::function<void(std::int32_t id, std::int32_t frame)> on_preload;
  // Runs at the start of every read_source_frame.
  std::function<void(std::int32_t frame)> on_read;

  std::vector<std::int32_t> frames_of(std::int32_t id) {
    std::lock_guard l(lock);
    std::vector<std::int32_t> out;
    for (const auto& [i, f] : preloaded)
      if (i == id) out.push_back(f);
    return out;
  }
  std::size_t size() {
    std::lock_guard l(lock);
    return preloaded.size();
  }
};

// A movie-like layer: source frame s is a 5 x 3 8-bit "BGR" picture whose samples are
// s + (sample index); frames in `missing` cannot be delivered.
class fake_layer : public cache_layer {
 public:
  fake_layer(frame_cache* cache, std::int32_t id, std::shared_ptr<layer_log> log, bool r3d = false)
      : cache_(cache), id_(id), log_(std::move(log)), r3d_(r3d) {}

  std::set<std::int32_t> missing;
  img::transfer transfer;
  bool holds_images = true;

  frame_key key(std::int32_t s, std::int32_t resolution = cache_full) const {
    return make_cache_request("clip\\E," + std::to_string(s), {}, 0, {}, resolution, transfer);
  }

  std::int32_t id() const override { return id_; }
  std::unique_ptr<cache_layer> clone() const override {
    ++log_->clones;
    return std::make_unique<fake_layer>(*this);
  }
  void free_images() override { holds_images = false; }
  void preload_frame(std::int32_t s, std::int32_t resolution, bool alone) override {
    if (log_->on_preload) log_->on_preload(id_, s);
    if (holds_images) ++log_->frames_with_pictures;
    {
      std::lock_guard l(log_->lock);
      log_->preloaded.emplace_back(id_, s);
      if (alone) log_->alone.push_back(id_);
    }
    if (cache_) cache_->preload_source_image(key(s, resolution), *this, s, transfer);
  }
  bool is_r3d() const override { return r3d_; }
  bool read_source_frame(std::int32_t s, img::image& out) override {
    if (log_->on_read) log_->on_read(s);
    ++log_->reads;
    if (missing.count(s)) return false;
    out = picture(s, 5, 3);
    return true;
  }
  bool decode_r3d_reduced(std::int32_t s, std::int32_t resolution, img::image& out) override {
    if (!r3d_ || missing.count(s)) return false;
    ++log_->reads;
    out = picture(s, resolution == cache_half ? 3 : 2, resolution == cache_half ? 2 : 1);
    out.metadata["decoded"] = "reduced";
    return true;
  }

  static img::image picture(std::int32_t s, std::int32_t width, std::int32_t height) {
    img::image p("BGR", 8, width, height);
    for (auto& plane : p.planes)
      for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(s + i);
    p.frame_number = s;
    return p;
  }

 private:
  frame_cache* cache_;
  std::int32_t id_;
  std::shared_ptr<layer_log> log_;
  bool r3d_;
};

// An 8-bit picture written as a file by our own writer, its samples from the seed.
inline void write_frame(const std::string& path, int seed, std::int32_t width = 5,
                        std::int32_t height = 3) {
  img::image p("BGR", 8, width, height);
  for (int c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = static_cast<std::uint8_t>(seed * 7 + c * 50 + i);
  img::export_image(p, path.c_str());
}

}  // namespace cache_test

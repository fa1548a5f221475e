// Shared by the layer tests: a recorder of the frame-cache calls that layer operations
// make, and a small R3D kit in memory whose clip records what was asked of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cache/cache_layer.h"
#include "layers/layer_cache_calls.h"
#include "sources/r3d_kit.h"

namespace layer_testing {

// Installed for its life: every drop, cancel and preload start as a line of text.
class cache_spy : public layer_cache_calls {
 public:
  cache_spy() { set_layer_cache(this); }
  ~cache_spy() override { set_layer_cache(nullptr); }
  cache_spy(const cache_spy&) = delete;
  cache_spy& operator=(const cache_spy&) = delete;

  void drop_file(const std::string& path) override { calls.push_back("file " + path); }
  void drop_folder(const std::string& folder) override { calls.push_back("folder " + folder); }
  void drop_stale(const std::string& path) override { calls.push_back("stale " + path); }
  void cancel_preloads(const cache_layer& layer) override {
    calls.push_back("cancel " + std::to_string(layer.id()));
  }
  void start_preload(const cache_layer& layer, std::int32_t first, std::int32_t last,
                     std::int32_t step) override {
    (void)layer;
    calls.push_back("preload " + std::to_string(first) + " " + std::to_string(last) + " " +
                    std::to_string(step));
  }

  std::vector<std::string> calls;
};

// What the clip saw.
struct r3d_record {
  std::vector<std::uint32_t> decode_modes;
  std::vector<std::int32_t> decode_tracks;
  int saves = 0;
  r3d_look saved{};
};

class memory_r3d_clip : public r3d_clip {
 public:
  memory_r3d_clip(std::int32_t w, std::int32_t h, std::shared_ptr<r3d_record> record)
      : w_(w), h_(h), record_(std::move(record)) {}
  std::int32_t width() const override { return w_; }
  std::int32_t height() const override { return h_; }
  std::int32_t frame_count() const override { return 4; }
  float frame_rate() const override { return 24.0f; }
  bool look(std::int32_t base, r3d_look& out) const override {
    // Recorded 3200 K, tint 0.5, ISO 800, exposure 0.25, space 2, curve 3.
    out = base == vkr_r3d_base_recorded ? r3d_look{3200.0f, 0.5f, 800, 0.25f, 3, 2}
                                        : r3d_look{5600.0f, 0.0f, 400, 0.0f, 1, 1};
    return true;
  }
  std::uint64_t metadata_count() const override { return 0; }
  std::string metadata_key(std::uint64_t) const override { return {}; }
  std::string metadata_value(std::uint64_t) const override { return {}; }
  std::string metadata(const std::string&) const override { return {}; }
  std::string timecode(std::int32_t, std::int32_t) const override { return {}; }
  std::int32_t save_look(std::int32_t, const r3d_look& look) override {
    ++record_->saves;
    record_->saved = look;
    return 0;
  }
  std::int32_t decode(std::int32_t track, std::int32_t, const r3d_decode_job& job) override {
    record_->decode_modes.push_back(job.mode);
    record_->decode_tracks.push_back(track);
    return 0;
  }

 private:
  std::int32_t w_, h_;
  std::shared_ptr<r3d_record> record_;
};

// Opens every path as a clip of the given size.
class memory_r3d_kit : public r3d_kit {
 public:
  memory_r3d_kit(std::int32_t w, std::int32_t h) : w_(w), h_(h) {}
  std::int32_t load_error() const override { return 0; }
  void version(int& major, int& minor) const override { major = minor = 1; }
  std::unique_ptr<r3d_clip> open(const std::string&, std::int32_t& status) const override {
    status = 0;
    return std::make_unique<memory_r3d_clip>(w_, h_, record);
  }

  std::shared_ptr<r3d_record> record = std::make_shared<r3d_record>();

 private:
  std::int32_t w_, h_;
};

}  // namespace layer_testing

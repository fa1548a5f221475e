// The frame cache's view of a layer: the fetch lends its layer for the length of one
// cache call, a preload task owns a copy that shares the layer's sources.
#pragma once

#include <memory>

#include "cache/cache_layer.h"
#include "layers/track_info.h"

class track_cache_layer final : public cache_layer {
 public:
  explicit track_cache_layer(track_info& borrowed) : layer_(&borrowed) {}
  explicit track_cache_layer(std::unique_ptr<track_info> copy)
      : owned_(std::move(copy)), layer_(owned_.get()) {}
  track_cache_layer(const track_cache_layer&) = delete;
  track_cache_layer& operator=(const track_cache_layer&) = delete;

  track_info& layer() const { return *layer_; }

  std::int32_t id() const override { return layer_->id; }
  std::unique_ptr<cache_layer> clone() const override;
  void free_images() override { layer_->free_images(); }
  void preload_frame(std::int32_t s, std::int32_t resolution, bool alone) override;
  bool is_r3d() const override { return layer_->is_r3d(); }
  bool read_source_frame(std::int32_t s, img::image& out) override {
    return layer_->read_source_frame(s, out);
  }
  bool decode_r3d_reduced(std::int32_t s, std::int32_t resolution, img::image& out) override;

 private:
  std::unique_ptr<track_info> owned_;
  track_info* layer_;
};

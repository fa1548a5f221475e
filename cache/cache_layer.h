// What the frame cache and its preload workers ask of a layer of the composition.
// The layer record implements it; the tests use a fake.
#pragma once

#include <cstdint>
#include <memory>

namespace img {
struct image;
}

class cache_layer {
 public:
  virtual ~cache_layer() = default;

  // The layer record's identifier: a copy of a layer has the id of the layer.
  virtual std::int32_t id() const = 0;
  // A copy that shares the layer's source contexts; preload tasks run on copies.
  virtual std::unique_ptr<cache_layer> clone() const = 0;
  // Releases the copy's own pictures, so that a task keeps none of them alive.
  virtual void free_images() = 0;

  // Loads source frame s into the cache at the cache resolution through
  // preload_file_image or preload_source_image; ignores failures. Runs on a preload
  // worker, on the task's copy. alone: the task was made for this frame alone, not for a
  // run of frames.
  virtual void preload_frame(std::int32_t s, std::int32_t resolution, bool alone) = 0;

  // Source layers (movies, clips): whether the source is an R3D clip, which decodes
  // reduced pictures itself.
  virtual bool is_r3d() const = 0;
  // Decodes source frame s at full size into out; false when the source cannot
  // deliver it. Runs on the UI thread and on preload workers (on copies).
  virtual bool read_source_frame(std::int32_t s, img::image& out) = 0;
  // Decodes R3D source frame s directly at the cache resolution; false for any other
  // source or when the frame cannot be delivered.
  virtual bool decode_r3d_reduced(std::int32_t s, std::int32_t resolution, img::image& out) = 0;
};

// Where the viewer hands every composed frame while an external video output runs: the
// process's output switch, nothing at all, or a fake in tests.
#pragma once

#include "color/geometry.h"
#include "foundation/image.h"

namespace vkr {

class frame_output {
 public:
  virtual ~frame_output() = default;
  virtual bool running() const = 0;
  // The running output's frame size (width, height).
  virtual math::point2<int> frame_size() const = 0;
  // The composed frame, 8-bit B, G, R, A planes; only called while running.
  virtual void send(const img::image& frame) = 0;
};

class null_frame_output final : public frame_output {
 public:
  bool running() const override { return false; }
  math::point2<int> frame_size() const override { return {0, 0}; }
  void send(const img::image&) override {}
};

// The process's external output switch (viewer/output/ext_output.h).
frame_output& process_frame_output();

}  // namespace vkr

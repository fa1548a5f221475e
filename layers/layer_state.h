// What a layer reads of the player state when it fetches the frame shown; the state
// implements it, the tests use a fake.
#pragma once

#include <cstdint>

class layer_state {
 public:
  virtual ~layer_state() = default;
  // The current frame, kept below the composition length - 0.001.
  virtual double display_frame() const = 0;
  // A cache_resolution_type: 0 full, 1 half, 2 quarter.
  virtual std::int32_t cache_resolution() const = 0;
  // The composition-wide switch that turns the frame cache off for every layer.
  virtual bool caching_disabled() const = 0;
};

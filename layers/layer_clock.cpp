// The layers' millisecond clock: the platform's steady clock truncated to 32 bits.
#include "layers/layer_clock.h"

#include <atomic>

#include "platform/clock.h"

namespace {

std::uint32_t platform_clock() { return static_cast<std::uint32_t>(vkr::platform::milliseconds()); }

std::atomic<layer_clock_function> installed{nullptr};

}  // namespace

std::uint32_t layer_clock_ms() {
  const layer_clock_function clock = installed.load(std::memory_order_acquire);
  return clock ? clock() : platform_clock();
}

void set_layer_clock(layer_clock_function clock) {
  installed.store(clock, std::memory_order_release);
}

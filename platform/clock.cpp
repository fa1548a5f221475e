// Millisecond clock over the steady clock.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace vkr::platform {

// The count runs from the steady clock's own epoch, so a value has meaning as a difference between
// two readings, not as a date.
std::uint64_t milliseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleep_ms(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vkr::platform

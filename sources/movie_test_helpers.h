// Test helpers of the movie sources' tests.
#pragma once

#include <chrono>
#include <thread>

#include "audio/wave_context.h"

namespace vkr::sources::test {

// Waits for a sound buffer's loader to end; a hung loader fails the test
// instead of hanging it.
inline bool loaded(const wave_context_ptr& sound) {
  using namespace std::chrono_literals;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (!sound->loading()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

}  // namespace vkr::sources::test

// Millisecond clock and sleeps, standing in for the platform's timer calls.
#pragma once

#include <cstdint>

namespace vkr::platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
std::uint64_t milliseconds();

// Blocks the calling thread for at least ms milliseconds.
void sleep_ms(std::uint32_t ms);

}  // namespace vkr::platform

// The millisecond clock of the layers' file-time checks: 32 bits that wrap, so intervals
// are taken as unsigned differences. Tests install a clock of their own.
#pragma once

#include <cstdint>

using layer_clock_function = std::uint32_t (*)();

// The installed clock's value; the platform's steady clock unless a test installed one.
std::uint32_t layer_clock_ms();
// Installs a clock (null: the platform's again). Called before other threads use layers.
void set_layer_clock(layer_clock_function clock);

// Milliseconds from earlier to now, right across a wrap of the counter.
constexpr std::uint32_t clock_elapsed(std::uint32_t now, std::uint32_t earlier) {
  return static_cast<std::uint32_t>(now - earlier);
}

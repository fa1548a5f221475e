// Pointer helpers of the window's event records.
#include "platform/window_event.h"

#include <cmath>

namespace vkr::platform {

std::int32_t wheel_units(float fine, std::int32_t notches, bool flipped) {
  double units = static_cast<double>(notches) * wheel_notch;
  if (std::isfinite(fine) && fine != 0.0f)
    units = std::round(static_cast<double>(fine) * wheel_notch);
  if (flipped) units = -units;
  // No device turns this far in one event; the bound keeps sums of deltas in range.
  constexpr double limit = 1 << 24;
  if (units > limit) units = limit;
  if (units < -limit) units = -limit;
  return static_cast<std::int32_t>(units);
}

}  // namespace vkr::platform

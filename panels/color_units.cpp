// Conversions between the transfer's stored integers and the colour tab's shown values.
#include "panels/color_units.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/saturate.h"
#include "panels/bound_rows.h"

namespace panel::color_units {

namespace {

using i64 = std::int64_t;

}  // namespace

// Scales stored integers to field values and back. Apart from the small-gamma case, the way back
// goes through round_to_int, so saturation and the NaN rule sit in one place and narrower ranges
// are applied to its result.
double exposure_shown(std::int32_t s) { return s / 100.0; }
std::int32_t exposure_stored(double x) { return round_to_int(100 * x); }
double soft_clip_shown(std::int32_t s) { return s / 100.0; }
std::int32_t soft_clip_stored(double x) { return std::max(round_to_int(100 * x), 0); }
double temperature_shown(std::int32_t s) { return s; }
std::int32_t temperature_stored(double x) {
  // Truncation toward zero, saturating, with NaN as 0 like the other conversions.
  return round_to_int(std::trunc(x));
}
double lift_shown(std::int32_t s) { return s / 1000.0; }
std::int32_t lift_stored(double x) { return round_to_int(1000 * x); }
double gamma_shown(std::int32_t s) { return 100.0 / std::max(s, 1); }
std::int32_t gamma_stored(double x) {
  // Catches zero and negative input before the division. The branches meet at the edge, as 100 /
  // 0.01 is also 10000.
  if (x < 0.01) return 10000;
  // A large exponent rounds to 0, as 100 / 250 = 0.4 does, and is lifted to 1.
  return std::max(round_to_int(100 / x), 1);
}
double gain_shown(std::int32_t s) { return s / 100.0; }
std::int32_t gain_stored(double x) { return round_to_int(100 * x); }
double brightness_shown(std::int32_t s) { return s / 10.0; }
std::int32_t brightness_stored(double x) { return round_to_int(10 * x); }
double contrast_shown(std::int32_t s) { return s / 100.0; }
std::int32_t contrast_stored(double x) { return round_to_int(100 * x); }
double hue_shown(std::int32_t s) { return s; }
std::int32_t hue_stored(double x) {
  i64 h = round_to_int(x);
  // Takes off all whole turns at once: 181 becomes -179, and 541 loses two turns and also becomes
  // -179. Both 180 and -180 stay as they are.
  if (h > 180) h -= 360 * (1 + (h - 181) / 360);
  if (h < -180) h += 360 * (1 + (-181 - h) / 360);
  return lib::saturate_int32(h);
}
double saturation_shown(std::int32_t s) { return s - 100.0; }
std::int32_t saturation_stored(double x) {
  // Widened before the addition, since a saturated value plus 100 would overflow 32 bits.
  return lib::saturate_int32(std::max<i64>(i64{round_to_int(x)} + 100, 0));
}

}  // namespace panel::color_units

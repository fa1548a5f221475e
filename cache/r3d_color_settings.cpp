// Clamps and the ISO snap of the R3D decode look.
#include "cache/r3d_color_settings.h"

#include <algorithm>

// Must stay ascending: set_iso searches it by halves and takes neighbours in the list as
// neighbouring ratings.
const std::vector<std::int32_t>& r3d_iso_ratings() {
  static const std::vector<std::int32_t> ratings{50,   80,   100,  125,  160,  200,  250,  320,
                                                 400,  500,  640,  800,  1000, 1280, 1600, 2000,
                                                 2500, 3200, 4000, 5000, 6400, 12800};
  return ratings;
}

void r3d_color_settings::set_kelvin(std::int32_t v) { kelvin = std::clamp(v, 1700, 100000); }
void r3d_color_settings::set_tint(std::int32_t v) { tint = std::clamp(v, -10000, 10000); }
void r3d_color_settings::set_exposure(std::int32_t v) { exposure = std::clamp(v, -800, 800); }

void r3d_color_settings::set_iso(std::int32_t v) {
  const auto& r = r3d_iso_ratings();
  // The first rating not below v, so a v that is itself a rating is found as hi.
  const auto hi = std::lower_bound(r.begin(), r.end(), v);
  if (hi == r.end()) {
    iso = r.back();
  } else if (hi == r.begin()) {
    iso = r.front();
  } else {
    const std::int32_t lo = *(hi - 1);
    // Between 50 and 80 the midpoint is 65: 65 gives 50 and 66 gives 80. Between 125 and 160 it
    // rounds down to 142, so 143 goes to 160, which is indeed nearer.
    const std::int32_t mid = (lo + *hi) / 2;
    iso = v > mid ? *hi : lo;
  }
}

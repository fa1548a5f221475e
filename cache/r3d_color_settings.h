// The decode look of an R3D clip layer: eight int32 settings that the layer keeps,
// the frame cache's key holds (frames decoded with another look are cached apart)
// and the composition file stores.
#pragma once

#include <cstdint>
#include <vector>

struct r3d_color_settings {
  std::int32_t preset = 2;  // 0 clip, 1 baseline, 2 raw, 3 rmd (the sidecar's look)
  std::int32_t kelvin = 4200;
  std::int32_t tint = 0;      // hundredths
  std::int32_t iso = 320;     // one of r3d_iso_ratings()
  std::int32_t exposure = 0;  // hundredths of a stop
  std::int32_t color_space = 0;  // the kit's colour-space code, passed on unchanged
  std::int32_t gamma_curve = 9;  // the kit's gamma-curve code, passed on unchanged
  std::int32_t video_track = 0;  // 0 main track, 1 second track of a two-exposure clip

  // Clamp to 1700..100000, -10000..10000 and -800..800.
  void set_kelvin(std::int32_t v);
  void set_tint(std::int32_t v);
  void set_exposure(std::int32_t v);
  // Snaps to the nearer neighbouring rating, the lower one at the midpoint.
  void set_iso(std::int32_t v);

  friend bool operator==(const r3d_color_settings&, const r3d_color_settings&) = default;
};

// The 22 ISO ratings, ascending.
const std::vector<std::int32_t>& r3d_iso_ratings();

// Stored form of the R3D decode look in both archives, with its older class
// versions.
#pragma once

#include <cstdint>
#include <string_view>

#include "cache/r3d_color_settings.h"
#include "foundation/archive_values.h"

inline constexpr std::int32_t r3d_color_settings_class_version = 2;

// Class version 2: "preset", "kelvin", "tint", "iso", "exposure", "color_space",
// "gamma_curve", "video_track", int32 each.
template <io::archive_out Out>
void write_value(Out& out, const r3d_color_settings& value, std::string_view name = {});
// Through the clamping setters; a preset outside 0..3 reads as 3. Version 0
// has no gamma curve, versions below 2 no video track: those keep their value.
template <io::archive_in In>
void read_value(In& in, r3d_color_settings& value);

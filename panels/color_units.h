// The colour tab's units: the transfer stores integers (hundredths of a stop, thousandths,
// degrees, percent); the fields show and pass doubles. Every stored value saturates at the
// 32-bit limits, so no typed number is undefined behaviour.
#pragma once

#include <cstdint>

namespace panel::color_units {

double exposure_shown(std::int32_t stored);
std::int32_t exposure_stored(double shown);
double soft_clip_shown(std::int32_t stored);
std::int32_t soft_clip_stored(double shown);  // never negative
double temperature_shown(std::int32_t stored);
std::int32_t temperature_stored(double shown);  // truncated toward zero
double lift_shown(std::int32_t stored);
std::int32_t lift_stored(double shown);
// The exponent as shown is 100 / stored; a stored value below 1 counts as 1.
double gamma_shown(std::int32_t stored);
std::int32_t gamma_stored(double shown);  // 10000 below 0.01, at least 1
double gain_shown(std::int32_t stored);
std::int32_t gain_stored(double shown);
double brightness_shown(std::int32_t stored);
std::int32_t brightness_stored(double shown);
double contrast_shown(std::int32_t stored);
std::int32_t contrast_stored(double shown);
double hue_shown(std::int32_t stored);
std::int32_t hue_stored(double shown);  // wrapped into -180..180
double saturation_shown(std::int32_t stored);
std::int32_t saturation_stored(double shown);  // 100 is unchanged; never below 0

}  // namespace panel::color_units

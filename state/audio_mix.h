// Adding one layer's sound into the mix of a tick: 16-bit samples, a gain in 1/256 steps
// and saturation at the sample range.
#pragma once

#include <cstddef>
#include <cstdint>

// The gain of a layer at volume percent layer_volume under the output volume percent
// (0..100): 256 plays as is; below, floor(layer x output x 256 / 10000), never negative.
std::int32_t mix_gain(std::int32_t layer_volume, std::int32_t output_volume);

// mix[i] += source[i] scaled by gain / 256, saturated, over n little-endian signed 16-bit
// samples. A gain of 256 or more adds as is; below, each sample becomes the high half of
// x * (gain * 128), doubled.
void mix_add(std::uint8_t* mix, const std::uint8_t* source, std::size_t n, std::int32_t gain);

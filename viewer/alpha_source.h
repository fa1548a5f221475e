// Per-layer picture processing before composition: alpha taken from another layer's channel
// (ranges, modes, inverts), the adjustment layer's mask and the colour correction it applies
// to what lies under it.
#pragma once

#include <array>
#include <cstdint>

#include "color/transfer.h"
#include "layers/track_info.h"
#include "viewer/compose_state.h"

namespace vkr {

// Soft 256-entry curves of the alpha-source ranges: shadows, midtones, highlights.
extern const std::array<std::uint8_t, 256> shadows_range_table;
extern const std::array<std::uint8_t, 256> midtones_range_table;
extern const std::array<std::uint8_t, 256> highlights_range_table;

// Writes into result (already laid out: the picture's planes, plus A when the alpha source
// supplies it) the picture with the layer's inverts and its alpha from the alpha picture.
// crop is relative to the alpha picture's centre and applies when alpha_cropped.
void apply_alpha_source(const track_info& layer, const img::image& picture,
                        const img::image* alpha_picture, bool alpha_cropped, math::rect crop,
                        img::image& result);

// Scales an adjustment layer's picture (and its alpha) to its size on screen.
void fit_adjustment_mask(const track_info& layer, const compose_state& state, img::image& picture);

// Colour-corrects target under the adjustment rectangle of width x height centred on position,
// inside clip; the picture's alpha, when it has one, masks the correction. The transfer's
// byte tables must be current.
void apply_adjustment_layer(img::image& target, const img::image& picture,
                            math::point2<int> position, int opacity, std::int32_t width,
                            std::int32_t height, const img::transfer& transfer, bool invert,
                            img::alpha_type alpha, math::rect clip);

// Makes the tables apply_adjustment_layer reads current; call before parallel use.
void prepare_adjustment_tables(const img::transfer& transfer);

}  // namespace vkr

// Developing a DNG negative's linear camera image into the picture the player
// shows: default crop at the default final size, upright, white-balanced,
// through ProPhoto RGB (where the profile's maps apply) to the output space,
// scaled by the baseline exposure, as "BGR" half floats.
#pragma once

#include "formats/dng/color_spec.h"
#include "formats/dng/negative.h"

namespace img {

struct image;

// Recreates image as "BGR", 16 bits. white_x, white_y: the white balance to use
// when both are above 0 (else the file's own); exposure: stops added to the
// baseline exposure; space: the output space (its matrix from the connection
// space). Decoder failures throw dng::error.
void render_dng(const dng::negative& negative, image& image, double white_x, double white_y,
                double exposure, const dng::color_space& space);

}  // namespace img

// The viewer's pixel information tooltip: the displayed values under the pointer with
// the image coordinates there, as numbers, fractions and hue, saturation and value.
#pragma once

#include <string>

#include "foundation/image.h"

namespace vkr::app {

// canvas holds the composed display in 8-bit B, G, R, A planes; (x, y) is the client
// point and (image_x, image_y) the image pixel under it. Empty outside the canvas.
std::u16string format_pixel_info(const img::image& canvas, int x, int y, int image_x, int image_y);

}  // namespace vkr::app

// Bicubic resampling of an area of a planar image to a new size.
#pragma once

#include "formats/dng/negative.h"
#include "formats/dng/planar_image.h"

namespace img::dng {

// The cubic convolution kernel (a = -0.5) of the resampler, support [-2, 2].
double bicubic_weight(double x);

// Resamples the area of src to width x height, separably: rows, then columns.
// Pixel centres are aligned; edges repeat; when shrinking the kernel widens.
planar_image resample_bicubic(const planar_image& src, const crop_rect& area, std::uint32_t width,
                              std::uint32_t height);

}  // namespace img::dng

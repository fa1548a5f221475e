// Reading the main raw image (stage 1): strips and tiles, uncompressed,
// lossless JPEG, lossy JPEG and deflate, and the raw image digests.
#pragma once

#include "formats/dng/dng_info.h"
#include "formats/dng/planar_image.h"

namespace img::dng {

// The raw samples as stored, one plane per sample, as float values (integers
// exactly; float data as it is).
planar_image read_stage1(const dng_info& info);

// Checks NewRawImageDigest when the file has one, else RawImageDigest; a
// mismatch is file_is_damaged.
void validate_raw_digest(const dng_info& info, const planar_image& stage1);

}  // namespace img::dng

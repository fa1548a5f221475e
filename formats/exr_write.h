// The optional frame attributes that EXR files written by this system carry.
#pragma once

#include <OpenEXR/ImfForward.h>

#include <cstdint>

#include "foundation/keycode.h"
#include "foundation/timecode.h"

namespace img {

// Adds framesPerSecond for a rate above 0/0, a valid timecode (TV50 packing at
// exactly 50 frames per second, else TV60) and a valid key code; a timecode or
// key code that the library refuses is left out.
void exr_set_header_attributes(Imf::Header& header, const timecode& tc, const keycode& kc,
                               std::int32_t rate_numerator, std::int32_t rate_denominator);

}  // namespace img

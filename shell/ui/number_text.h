// Numbers as the fields show and read them, always in the "C" locale: a printf-style format
// of one floating-point value, the typed text read as a whole number, and the saturating
// conversion to an integer member (the fields themselves never clamp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/saturate.h"

namespace ui {

// The format with every %f, %F, %e, %E, %g, %G, %a or %A conversion (flags "-+ #0", width,
// precision, length letters ignored) replaced by the value, "%%" by "%", and any other
// conversion copied as it stands. At most limit units of the result are kept.
std::u16string format_number(std::u16string_view format, double value, std::size_t limit);

// The whole text as a decimal number: leading white space, an optional sign, digits with an
// optional fraction and exponent. An empty text reads as 0. False, with value unchanged, when
// anything is left over or nothing converts.
bool parse_number(std::u16string_view text, double& value);

// The value truncated toward zero as a cast would, but held to the int32 range; NaN gives 0.
using lib::saturate_int32;

}  // namespace ui

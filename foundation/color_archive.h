// Stored form of lib::color in both archives: class version 0, the 8-bit values
// a, r, g, b; the text form is an object of the fields "a", "r", "g", "b".
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/archive_values.h"
#include "foundation/color.h"

namespace lib {

inline constexpr std::int32_t color_class_version = 0;

template <io::archive_out Out>
void write_value(Out& out, const color& value, std::string_view name = {});
// A newer class version throws io::invalid_version; a component outside 0..255
// in the text form lib::from_string_failed.
template <io::archive_in In>
void read_value(In& in, color& value);

}  // namespace lib

// Stored form of a layer's chroma key in both archives.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/archive_values.h"
#include "layers/color_key.h"

inline constexpr std::int32_t color_key_class_version = 0;

// Class version 0: "enabled", "key_color" (a lib::color record), "gain", "threshold".
template <io::archive_out Out>
void write_value(Out& out, const color_key& value, std::string_view name = {});
// A newer class version throws io::invalid_version.
template <io::archive_in In>
void read_value(In& in, color_key& value);

// Stored form of the text attributes of a text layer (and of the settings' default
// attributes) in both archives, with its older class version.
#pragma once

#include <cstdint>
#include <string_view>

#include "color/text_attr.h"
#include "foundation/archive_values.h"

inline constexpr std::int32_t text_attr_class_version = 1;

// Class version 1: "align_x", "align_y", "font", "size", "bold", "italic", "color",
// "outline_color", "shadow_color", "back_enabled", "back_color", "back_cover_layer".
template <io::archive_out Out>
void write_value(Out& out, const text_attr& value, std::string_view name = {});
// An alignment outside 0..2 reads as 1 (centre); a size below 6 reads as 6, as the text
// size setter stores it. Version 0 has no back_cover_layer: it reads as false. A newer
// class version throws io::invalid_version.
template <io::archive_in In>
void read_value(In& in, text_attr& value);

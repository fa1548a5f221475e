// Small text rules under the layers' information texts.
#pragma once

#include <cstdint>
#include <string>

// The run of decimal digits that ends the stem of the path's file name ("shot_0042.exr"
// gives "0042"); "" when the stem does not end in a digit.
std::string trailing_digits(const std::string& path);

// Four codec characters, lowest byte of the code first, each unprintable byte as ".".
std::string codec_characters(const char code[4]);
// A movie's code, its most significant byte the first character.
std::string codec_characters(std::uint32_t code_first_high);

// The short name of the channels a channel view shows ("RG", "A", ...); "" for an
// unknown view.
const char* view_short_name(std::int32_t view);

// Stored forms of the look-up table and of the colour correction of a layer in
// both archives, with every older class version read into the current form.
#pragma once

#include <cstdint>
#include <string_view>

#include "color/lookup_table.h"
#include "color/transfer.h"
#include "foundation/archive_values.h"

namespace img {

inline constexpr std::int32_t lookup_table_class_version = 2;
inline constexpr std::int32_t transfer_class_version = 7;

// Class version 2: "lookup3" (the 3-D entries, uint16 vector), "sRGB_output3",
// "lookup1" (the 1-D values, double vector), "sRGB_output1".
template <io::archive_out Out>
void write_value(Out& out, const lookup_table& value, std::string_view name = {});
// Version 0 held three fixed arrays of 1024 doubles: they become the 1-D table,
// flag false, without 3-D table. Version 1 held its 3-D entries as 10-bit log
// codes, rewritten to the fixed form. 3-D entries are limited as set_table3d
// limits them. A 1-D value that is not finite throws io::invalid_format; the
// table changes only when the whole record was read.
template <io::archive_in In>
void read_value(In& in, lookup_table& value);

// Class version 7: "color_space" (code 0, 100 or 220), "flag", "lookup_table_name",
// "lookup_table", "exposure" (3 int32), "temperature", "lift", "gamma", "gain",
// "brightness", "contrast" (3 int32 each), "soft_clip", "hue", "saturation"
// (3 int32 each), "cc_disabled".
template <io::archive_out Out>
void write_value(Out& out, const transfer& value, std::string_view name = {});
// Reads versions 7 down to -4 through the transfer's setters (the temperature
// is clamped as the setter clamps it), then updates it. Older versions: below
// 7 the temperature is 6600; below 5 exposure, brightness, contrast, hue and
// saturation are one value for all three channels; 5 stored three soft-clip
// values of which the middle one counts; below 4 no table, except that version
// 3 with the colour-space code 3 holds a table name and an inline 1-D table;
// below 4 an unused value follows the soft clip; below 2 lift 0 and gain 100;
// below 1 correction enabled. On an exception the members before the failing
// one hold what was read.
template <io::archive_in In>
void read_value(In& in, transfer& value);

}  // namespace img

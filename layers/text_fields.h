// The field expansion of text layers: the player's command layer fills in the fields in
// braces; until it installs its expander a text is shown as it is written. Beside the hook
// sit the pieces of the field syntax that need no player state: suffixes, numbers, path
// components, clock patterns and the values of one layer's fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class layer_state;
struct track_info;

// The text with its fields expanded for composition time t.
using text_field_expander =
    std::function<std::u16string(std::u16string_view text, const layer_state& state, double t)>;

// Installs the expander (empty: none). Called on the UI thread before layers are drawn.
void set_text_field_expander(text_field_expander expander);

// The installed expander's answer, or the text unchanged without one.
std::u16string expand_text_fields(std::u16string_view text, const layer_state& state, double t);

namespace vkr {

// Numbers in fields are read and added in 64 bits; a number or a sum past 32 bits makes
// the field invalid, so that no overflow can wrap it into a plausible value.

// name, then "+" or "-" and digits (the offset), then "," and digits (the zero padding),
// then the end; missing digits count as 0.
bool parse_field_suffix(std::u16string_view field, std::u16string_view name, std::int32_t& offset,
                        std::int32_t& width);
// "timecode", an offset as above, then "/" and a rate in frames per second with up to
// hundredths kept (rounded); rate x100, 0 without a "/". A "/" with a zero rate is invalid.
bool parse_timecode_suffix(std::u16string_view field, std::int32_t& offset, std::int32_t& rate);

// "path" (whole: both 0), "path[i]" or "path[a..b]"; numbers count components from 1, from
// the end when negative, and 0 is none.
struct path_range {
  std::int32_t first = 0;
  std::int32_t last = 0;
  bool range = false;
};
bool parse_path_range(std::u16string_view field, path_range& range);
// Cut after every "/" and "\"; each component keeps its separator; at least one.
std::vector<std::string> split_path_components(std::string_view path);
// The components the range names: a single one outside the path is empty; a range is
// clamped to the path, and empty when it runs backwards.
std::string path_components(std::string_view path, const path_range& range);

// Plain decimal for a negative value or a width below 2, else zero-padded to the width
// (at most 16). Empty past 32 bits. Always ASCII digits, whatever the locale.
std::optional<std::u16string> format_field_number(std::int64_t value, std::int32_t width);
// The digits that stand just before the file name's last "." (or its end): 0 without any,
// -1 past 32 bits.
std::int32_t file_name_number(std::string_view file_name);

// Every "%" is followed by an optional "#" and one of "aAbBcdHIjmMpSUwWxXyYzZ%".
bool is_clock_pattern(std::u16string_view pattern);
// The pattern's date and time text. The "#" flag keeps its desktop meaning: "%#x" the long
// date, "%#c" the long date and time, no leading zeros for the numbers ("%#d"), and no
// effect on the rest. Empty when the text would pass 1023 bytes.
std::u16string format_time(std::u16string_view pattern, const std::tm& time);
// The same for the local time now.
std::u16string format_local_time(std::u16string_view pattern);

// "name", "length", "timecode", "timecode2", "keycode", "edgecode", "width", "height",
// "version", a path form, or a suffixed "frame", "fnframe" or "emframe".
bool is_layer_text_field(std::u16string_view field);
// The value of one field of the layer at composition time t; empty for a field it does not
// know or that has no value (no picture, the wrong kind of layer).
std::u16string text_field_layer(std::u16string_view field, const layer_state& state, double t,
                                track_info& layer);
// The layer's own width or height; empty for other fields.
std::u16string text_field_layer_size(std::u16string_view field, const track_info& layer);

}  // namespace vkr

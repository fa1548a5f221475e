// Numbered image sequences: file names turned into frame patterns, frames numbered and
// named, the natural file order, and a pattern, a folder or a frame range opened as a layer.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "color/blend_modes.h"
#include "formats/format.h"

struct track_info;

// match_frame_pattern's answer for a name that does not fit (so this frame cannot be named).
constexpr std::int32_t no_frame_number = std::numeric_limits<std::int32_t>::min();
// The most frames a range text may name: more would be an accident, not a sequence.
constexpr std::int64_t max_range_frames = 1000000;

// Turns the path into a pattern in place ('?' one digit, '*' any digits); false, with the
// path unchanged, when its name holds no number.
bool name_to_pattern(std::string& path);
// "%04d" or "%4d" in the stem (width 1..32) becomes that many '?'.
bool printf_pattern_to_marks(const std::string& stem, std::string& converted);
// The frame number the name carries at the pattern's wildcards; no_frame_number when it does
// not fit or the number lies outside 32 bits.
std::int32_t match_frame_pattern(std::string_view name, std::string_view pattern);
// The file name of frame n: the digits fill the wildcards from the right, a longer number
// grows to the left, a negative one takes a '-'.
std::string frame_file_name(std::string_view pattern, std::int32_t n);
// '?' shown as '#', unless the pattern already holds a '#'.
std::string pattern_display_name(const std::string& pattern);

// The file order comparison as users expect it (f9 before f10, f09 equivalent to f9). It is
// not transitive for digit runs that differ in zero padding, so sorts use sort_natural.
bool natural_less(std::string_view a, std::string_view b);
// A total order for sorting: runs of letters and digits like numbers (leading zeros dropped,
// shorter first, then without regard to case), other bytes as they are, then the raw bytes.
// It agrees with natural_less on names without zero padding or case differences, and gives
// the names natural_less cannot order consistently one fixed order.
bool natural_order(std::string_view a, std::string_view b);
void sort_natural(std::vector<std::string>& names);

// What the first image of a file tells: zeros, no alpha and no layers when it cannot be read.
// The picture is read into the frame cache under the key of the layer's first fetch of it.
struct image_probe {
  bool has_alpha = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<img::layer> layers;
};
image_probe probe_image_file(const std::string& path, const track_info& layer);

// Fills the layer as a sequence of the pattern path's matching files (or as a single image
// when one file matches). keep_list: the sorted files are kept as found (rescan, forced
// sequence), and no file at all gives a one-entry list of fallback_name. False, with the
// report "Path contains no images", when nothing matches and keep_list is clear.
bool scan_sequence(const std::string& pattern_path, track_info& layer, double still_length,
                   img::alpha_type alpha, bool keep_list, const std::string& fallback_name);
// Always true: an unreadable file gives a layer of width and height 0.
bool open_single_image(const std::string& path, track_info& layer, double still_length,
                       img::alpha_type alpha);
// Every supported image of the folder, in natural order, named after the folder.
bool open_directory_as_sequence(const std::string& folder, track_info& layer, double still_length,
                                img::alpha_type alpha);

// Calls frame for every number the range text names ("1-5,8,10-20/5"; "" names frame 0), in
// order, repeats kept. Throws std::invalid_argument, before the first call, for a number
// outside 32 bits or a text naming more than max_range_frames frames.
void parse_frame_ranges(std::string_view ranges, const std::function<void(std::int32_t)>& frame);
// A sequence of the frames the range text names, no file looked up; false (reported) for an
// empty or refused range.
bool scan_range_sequence(const std::string& pattern_path, track_info& layer,
                         const std::string& ranges, img::alpha_type alpha);

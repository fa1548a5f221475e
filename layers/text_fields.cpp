// The installed field expander of text layers, and the field pieces that need only a layer.
#include "layers/text_fields.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "foundation/image.h"
#include "foundation/text.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"

namespace {

// Only the UI thread installs and expands.
text_field_expander& installed() {
  // A function-local static is built on first use, so an expander can be installed at any point of
  // start-up. It starts empty, which expand_text_fields tests for.
  static text_field_expander expander;
  return expander;
}

// Held as 64-bit values so that the comparisons below are made in 64 bits, before anything is
// narrowed.
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal digits at pos into value (0 without any); false once the number passes 32 bits.
bool read_digits(std::u16string_view f, std::size_t& pos, std::int64_t& value,
                 std::size_t* count = nullptr) {
  value = 0;
  const std::size_t start = pos;
  for (; pos < f.size() && is_digit(f[pos]); ++pos) {
    value = value * 10 + (f[pos] - u'0');
    // Checked after each digit, so value is at most int32_max when it is multiplied and the 64-bit
    // product cannot overflow, however long the digit run is.
    if (value > int32_max) return false;
  }
  // Lets a caller tell "5" from "05", which give the same value. It is left unset when the number
  // is too large.
  if (count) *count = pos - start;
  return true;
}

// substr clamps to the text's length, so a text shorter than head compares unequal instead of
// reading past its end.
bool starts_with(std::u16string_view text, std::u16string_view head) {
  return text.substr(0, head.size()) == head;
}

// An optional sign and digits; no sign leaves 0.
bool read_offset(std::u16string_view f, std::size_t& pos, std::int64_t& offset) {
  offset = 0;
  if (pos >= f.size() || (f[pos] != u'+' && f[pos] != u'-')) return true;
  const bool negative = f[pos++] == u'-';
  if (!read_digits(f, pos, offset)) return false;
  if (negative) offset = -offset;
  return true;
}

// An optional "-" and digits, not 0.
bool read_component_number(std::u16string_view f, std::size_t& pos, std::int32_t& n) {
  const bool negative = pos < f.size() && f[pos] == u'-';
  if (negative) ++pos;
  std::int64_t v = 0;
  if (!read_digits(f, pos, v) || v == 0) return false;
  n = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

std::u16string to_u16(std::string_view ascii) { return widen_string(ascii); }

bool fits_int32(std::int64_t v) { return v >= int32_min && v <= int32_max; }

// Turns a result outside 32 bits into empty text, so an overflowing offset shows nothing rather
// than a wrong number.
std::u16string number_or_empty(std::int64_t value, std::int32_t width) {
  return vkr::format_field_number(value, width).value_or(std::u16string());
}

}  // namespace

void set_text_field_expander(text_field_expander expander) { installed() = std::move(expander); }

std::u16string expand_text_fields(std::u16string_view text, const layer_state& state, double t) {
  // This refers to the shared object itself, not a copy, so an expander must not install another
  // one while it runs: the assignment would destroy the function being executed.
  const text_field_expander& expander = installed();
  // The test is needed because calling an empty std::function throws.
  return expander ? expander(text, state, t) : std::u16string(text);
}

namespace vkr {

// "frame+1,4" gives offset 1 and width 4, and "frame,4" gives offset 0 and width 4. The outputs
// are written only on success, so a caller can try several names in turn with the same variables.
bool parse_field_suffix(std::u16string_view field, std::u16string_view name, std::int32_t& offset,
                        std::int32_t& width) {
  if (!starts_with(field, name)) return false;
  std::size_t pos = name.size();
  std::int64_t o = 0, w = 0;
  if (!read_offset(field, pos, o)) return false;
  if (pos < field.size() && field[pos] == u',') {
    ++pos;
    if (!read_digits(field, pos, w)) return false;
  }
  // Leftover characters reject the field, so a longer word such as "frames" does not pass as
  // "frame".
  if (pos != field.size()) return false;
  offset = static_cast<std::int32_t>(o);
  width = static_cast<std::int32_t>(w);
  return true;
}

bool parse_timecode_suffix(std::u16string_view field, std::int32_t& offset, std::int32_t& rate) {
  constexpr std::u16string_view name = u"timecode";
  if (!starts_with(field, name)) return false;
  std::size_t pos = name.size();
  std::int64_t o = 0;
  if (!read_offset(field, pos, o)) return false;
  std::int64_t r = 0;
  if (pos < field.size() && field[pos] == u'/') {
    ++pos;
    std::int64_t whole = 0, hundredths = 0;
    if (!read_digits(field, pos, whole)) return false;
    if (pos < field.size() && field[pos] == u'.') {
      ++pos;
      std::size_t digits = 0;
      if (!read_digits(field, pos, hundredths, &digits)) return false;
      // A single digit means tenths: "25.5" reads 5, which becomes 50 and gives rate 2550. Two
      // digits are hundredths already, so "24.05" keeps its 5.
      if (digits == 1) hundredths *= 10;
      // Digits past the hundredths round the rest, one place at a time.
      for (std::size_t i = 2; i < digits; ++i) hundredths = (hundredths + 5) / 10;
    }
    // For "23.976" the fraction 976 has three digits and rounds to 98, giving 2398. A fraction can
    // round up to 100, which simply carries: "29.999" becomes 2900 + 100 = 3000. The product fits
    // in 64 bits because whole is at most int32_max.
    r = whole * 100 + hundredths;
    if (r == 0 || r > int32_max) return false;
  }
  if (pos != field.size()) return false;
  offset = static_cast<std::int32_t>(o);
  rate = static_cast<std::int32_t>(r);
  return true;
}

bool parse_path_range(std::u16string_view field, path_range& range) {
  constexpr std::u16string_view name = u"path";
  if (!starts_with(field, name)) return false;
  // The bare name is handled first, which also guarantees that the character read after it below
  // exists.
  if (field.size() == name.size()) {
    range = {};
    return true;
  }
  std::size_t pos = name.size();
  if (field[pos++] != u'[') return false;
  // Filled locally and copied out at the end, so a malformed field leaves the caller's range
  // untouched.
  path_range r;
  if (!read_component_number(field, pos, r.first)) return false;
  r.last = r.first;
  if (field.substr(pos, 2) == u"..") {
    pos += 2;
    r.range = true;
    if (!read_component_number(field, pos, r.last)) return false;
  }
  // Exactly one character may remain, and it must be the closing bracket.
  if (pos + 1 != field.size() || field[pos] != u']') return false;
  range = r;
  return true;
}

std::vector<std::string> split_path_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      parts.emplace_back(path.substr(begin, i + 1 - begin));
      begin = i + 1;
    }
  }
  // Whatever follows the last separator is added even when empty: "/a/b.exr" gives "/", "a/",
  // "b.exr", while "a/b/" ends with an empty third component. Joining the parts gives back the
  // path.
  parts.emplace_back(path.substr(begin));
  return parts;
}

std::string path_components(std::string_view path, const path_range& range) {
  if (range.first == 0) return std::string(path);
  const std::vector<std::string> parts = split_path_components(path);
  const std::int64_t m = static_cast<std::int64_t>(parts.size());
  // Maps a component number to a zero-based index that may lie outside the path. With three
  // components, 1 becomes 0, -1 becomes 2, and -4 becomes -1.
  auto component = [m](std::int32_t k) -> std::int64_t { return k > 0 ? k - 1 : k + m; };
  std::int64_t f = component(range.first);
  std::int64_t l = component(range.last);
  if (!range.range) return f >= 0 && f < m ? parts[static_cast<std::size_t>(f)] : std::string();
  // Must come before the clamping: with three components, "path[7..5]" would otherwise clamp both
  // ends to the last one and return it.
  if (f > l) return {};
  // The split yields at least one part, so m - 1 is not negative and the clamp bounds are valid.
  // "path[2..9]" on three components becomes indices 1 to 2.
  f = std::clamp<std::int64_t>(f, 0, m - 1);
  l = std::clamp<std::int64_t>(l, 0, m - 1);
  std::string out;
  for (std::int64_t i = f; i <= l; ++i) out += parts[static_cast<std::size_t>(i)];
  return out;
}

std::optional<std::u16string> format_field_number(std::int64_t value, std::int32_t width) {
  // Callers add offsets in 64 bits and rely on this check to catch sums that left the 32-bit
  // range.
  if (!fits_int32(value)) return std::nullopt;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::u16string text(digits, end);
  if (value < 0 || width < 2) return text;
  const std::size_t w = static_cast<std::size_t>(std::min(width, 16));
  // Value 7 with width 4 gives "0007". A number already longer than the width is kept whole, not
  // cut.
  if (text.size() < w) text.insert(0, w - text.size(), u'0');
  return text;
}

std::int32_t file_name_number(std::string_view file_name) {
  // For "shot.0101.exr", end stops at the last dot, begin walks back over "0101", and the result
  // is 101.
  std::size_t end = file_name.rfind('.');
  if (end == std::string_view::npos) end = file_name.size();
  std::size_t begin = end;
  while (begin > 0 && file_name[begin - 1] >= '0' && file_name[begin - 1] <= '9') --begin;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    value = value * 10 + (file_name[i] - '0');
    if (value > int32_max) return -1;
  }
  return static_cast<std::int32_t>(value);
}

bool is_clock_pattern(std::u16string_view pattern) {
  constexpr std::u16string_view letters = u"aAbBcdHIjmMpSUwWxXyYzZ%";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') continue;
    // Steps past the letter as well, so the second "%" of "%%" is not taken for the start of a new
    // conversion. A pattern that ends right after "%" or "%#" fails the test below.
    if (++i < pattern.size() && pattern[i] == u'#') ++i;
    if (i >= pattern.size() || letters.find(pattern[i]) == std::u16string_view::npos) return false;
  }
  return true;
}

// Expects a pattern that is_clock_pattern accepts, since strftime leaves unknown conversions
// undefined. The pattern is first rewritten for strftime, then formatted as UTF-8 because strftime
// works on char.
std::u16string format_time(std::u16string_view pattern, const std::tm& time) {
  // The desktop's "#" flag in the C library's words.
  std::u16string mapped;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%' || i + 2 >= pattern.size() || pattern[i + 1] != u'#') {
      mapped += pattern[i];
      // Copies the character after "%" together with it. Without this, "%%#d" would be misread at
      // its second "%" as the flagged "%#d", instead of a literal percent sign followed by "#d".
      if (pattern[i] == u'%' && i + 1 < pattern.size()) mapped += pattern[++i];
      continue;
    }
    const char16_t letter = pattern[i + 2];
    i += 2;
    switch (letter) {
      case u'x':
        mapped += u"%A, %B %-d, %Y";
        break;
      case u'c':
        mapped += u"%A, %B %-d, %Y, %X";
        break;
      case u'd':
      case u'H':
      case u'I':
      case u'j':
      case u'm':
      case u'M':
      case u'S':
      case u'U':
      case u'w':
      case u'W':
      case u'y':
      case u'Y':
        // The "-" flag is an extension of the C library's strftime that drops the padding, so day
        // 5 prints as "5" rather than "05".
        mapped += u"%-";
        mapped += letter;
        break;
      default:
        // For the remaining letters the flag is dropped, so "%#B" formats like "%B".
        mapped += u'%';
        mapped += letter;
        break;
    }
  }
  const std::string narrow = utf16_to_utf8(mapped);
  char buffer[1024];
  // strftime returns 0 when the text and its terminator do not fit, leaving the buffer's contents
  // unspecified. Taking exactly n bytes then gives empty text without reading them.
  const std::size_t n = std::strftime(buffer, sizeof buffer, narrow.c_str(), &time);
  return utf8_to_utf16(std::string_view(buffer, n));
}

std::u16string format_local_time(std::u16string_view pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, unlike localtime, which returns a shared static one.
  localtime_r(&now, &local);
  return format_time(pattern, local);
}

bool is_layer_text_field(std::u16string_view field) {
  static constexpr std::u16string_view plain[] = {u"name",      u"length",  u"timecode",
                                                  u"timecode2", u"keycode", u"edgecode",
                                                  u"width",     u"height",  u"version"};
  for (std::u16string_view p : plain)
    if (field == p) return true;
  path_range range;
  // The parsed values are discarded, as only the syntax matters here. Suffixed timecodes such as
  // "timecode+3" are not accepted.
  std::int32_t offset = 0, width = 0;
  return parse_path_range(field, range) || parse_field_suffix(field, u"frame", offset, width) ||
         parse_field_suffix(field, u"fnframe", offset, width) ||
         parse_field_suffix(field, u"emframe", offset, width);
}

std::u16string text_field_layer_size(std::u16string_view field, const track_info& layer) {
  if (field == u"width") return number_or_empty(layer.width, 0);
  if (field == u"height") return number_or_empty(layer.height, 0);
  return {};
}

// Fields are answered in order of what they need: first those known from the layer and its source
// index, then, after the text-layer exit, those that need the picture from frame_image. A new
// field that needs no picture belongs before that call.
std::u16string text_field_layer(std::u16string_view field, const layer_state& state, double t,
                                track_info& layer) {
  if (field == u"name") return utf8_to_utf16(layer.name);
  path_range range;
  if (parse_path_range(field, range))
    return utf8_to_utf16(path_components(layer.source_file_at(t, false), range));
  if (field == u"length") return number_or_empty(layer.length(), 0);
  std::int32_t offset = 0, width = 0;
  const std::int32_t s = layer.source_index_at(t);
  if (parse_field_suffix(field, u"frame", offset, width))
    return number_or_empty(std::int64_t{s} + offset, width);
  if (parse_field_suffix(field, u"fnframe", offset, width)) {
    // The number comes from the name of the file shown at t, so the source index must lie within
    // both the frame count and the name list before it is used.
    if (layer.kind != track_info::st_sequence || s < 0 || s >= layer.source_frame_count ||
        static_cast<std::size_t>(s) >= layer.file_names.size())
      return {};
    const std::int32_t n = file_name_number(layer.file_names[static_cast<std::size_t>(s)]);
    return n < 0 ? std::u16string() : number_or_empty(std::int64_t{n} + offset, width);
  }
  if (field == u"version") return utf8_to_utf16(layer.version);
  // Text layers leave before a picture is requested. Width and height come from the layer itself,
  // and the picture fields are empty.
  if (layer.kind == track_info::st_text) return text_field_layer_size(field, layer);

  const std::int32_t res = state.cache_resolution();
  const bool caching_off = state.caching_disabled();
  const img::image* picture = layer.frame_image(t, res, caching_off, state);
  // Without a picture the layer's own size still answers "width" and "height", whereas with one
  // the display size at the current cache resolution is used.
  if (!picture) return text_field_layer_size(field, layer);
  if (parse_field_suffix(field, u"emframe", offset, width)) {
    // -1: the picture carries no frame number.
    if (picture->frame_number < 0) return {};
    return number_or_empty(std::int64_t{picture->frame_number} + offset, width);
  }
  if (field == u"timecode") return to_u16(picture->timecode.to_string());
  if (field == u"timecode2") return to_u16(picture->timecode2.to_string());
  if (field == u"keycode" || field == u"edgecode") return to_u16(picture->keycode.to_string());
  if (field == u"width") return number_or_empty(layer.display_width(res, caching_off), 0);
  if (field == u"height") return number_or_empty(layer.display_height(res, caching_off), 0);
  return {};
}

}  // namespace vkr

// Text-layer fields over the player state.
#include "commands/text_field_scopes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "commands/layer_set.h"
#include "commands/state_fields.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "layers/text_fields.h"
#include "state/state.h"

namespace vkr {

namespace {

// The composition time's whole frame plus the frame base; none for a time past 32 bits.
std::optional<std::int64_t> base_frame(const state& s, double time) {
  // Both checks must come before the cast, because converting a NaN or an out-of-range double to
  // an integer is undefined behaviour.
  if (!std::isfinite(time)) return std::nullopt;
  // Truncation goes toward zero: 7.9 becomes 7, and -0.5 becomes 0, not -1.
  const double whole = std::trunc(time);
  if (whole < std::numeric_limits<std::int32_t>::min() ||
      whole > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  // The sum is made in 64 bits and may leave the 32-bit range; the callers deal with that after
  // adding their own offset.
  return static_cast<std::int64_t>(whole) + s.frame_base();
}

bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

bool text_field_composition(std::u16string_view field, const text_field_context& context,
                            std::u16string& value) {
  if (field != u"name") return false;
  // Calling an empty std::function throws, so a missing callback is treated like a composition
  // without a file.
  const std::string path = context.composition_path ? context.composition_path() : std::string();
  value = path.empty() ? u"untitled" : utf8_to_utf16(path_stem(path));
  return true;
}

// Tries the frame form, then the timecode form. The value is assigned just before answering true,
// so a refusal leaves it untouched and the caller can write the template back.
bool text_field_timeline(const state& s, double time, std::u16string_view field,
                         std::u16string& value) {
  std::int32_t offset = 0, width = 0, rate = 0;
  if (parse_field_suffix(field, u"frame", offset, width)) {
    const auto base = base_frame(s, time);
    if (!base) return false;
    // With time 7.9 and frame base 1, an offset of 2147483640 makes 2147483648, which gets no
    // text, so the field is refused instead of wrapping.
    const auto text = format_field_number(*base + offset, width);
    if (!text) return false;
    value = *text;
    return true;
  }
  if (parse_timecode_suffix(field, offset, rate)) {
    const auto base = base_frame(s, time);
    // The timecode is made from a 32-bit frame, so the 64-bit sum is checked before it is
    // narrowed.
    if (!base || !fits_int32(*base + offset)) return false;
    value = widen_string(s.timecode_string(static_cast<std::int32_t>(*base + offset), rate));
    return true;
  }
  return false;
}

bool text_field_clock(std::u16string_view field, const text_field_context& context,
                      std::u16string& value) {
  // The three named fields are shorthands for format patterns. Other texts are used as the pattern
  // themselves if they pass the check: "%H:%M" is formatted, "%Q" is refused.
  std::u16string_view pattern = field;
  if (field == u"date")
    pattern = u"%x";
  else if (field == u"longdate")
    pattern = u"%#x";
  else if (field == u"time")
    pattern = u"%X";
  else if (!is_clock_pattern(field))
    return false;
  if (context.local_time)
    value = format_time(pattern, context.local_time());
  else
    value = format_local_time(pattern);
  return true;
}

bool text_field_mask(const state& s, std::u16string_view field, std::u16string& value) {
  const math::point2<std::int32_t> size = s.displayed_mask_size();
  std::int32_t n = 0;
  if (field == u"width")
    n = size.x;
  else if (field == u"height")
    n = size.y;
  else
    return false;
  // The result is used without a check, which relies on each 32-bit number having a text at width
  // 0.
  value = *format_field_number(n, 0);
  return true;
}

bool text_field_layer_set(std::u16string_view set, std::u16string_view field, state& s, double time,
                          std::u16string& value) {
  // The scope ends at the first colon, so "{selection::name}" arrives here as the set "selection"
  // and the field ":name". The extra colon asks for the first member whose time range holds the
  // time; without it every member adds a line.
  const bool first_member = !field.empty() && field.front() == u':';
  if (first_member) field.remove_prefix(1);
  if (!is_layer_text_field(field)) return false;
  std::vector<std::int32_t> indices;
  bool single = false;
  if (!parse_layer_set(utf16_to_utf8(set), state_layer_source(s), indices, single)) return false;
  const std::int64_t count = static_cast<std::int64_t>(s.layer_count());
  const layer_state& view = s.layer_view();
  // Clearing comes after the last refusal. From here the answer is true even for an empty set, so
  // "{selection:name}" with nothing selected expands to an empty text.
  value.clear();
  bool first = true;
  for (std::int32_t i : indices) {
    // The parser can return indices outside the stack, such as 98 for "99", so each one is checked
    // before layer_at is called.
    const bool valid = i >= 0 && i < count;
    if (first_member) {
      if (!valid) continue;
      track_info& layer = s.layer_at(static_cast<std::size_t>(i));
      // The out frame is excluded: a layer that ends at 20 does not match at time 20, but one that
      // starts there does.
      if (layer.in_frame() <= time && time < layer.out_frame()) {
        value = text_field_layer(field, view, time, layer);
        break;
      }
      continue;
    }
    // A flag decides on the separator, since testing for an empty value would lose a leading empty
    // line. Indices outside the stack keep their line too: "{1,99:name}" gives "Sky" and a line
    // break.
    if (!first) value += u'\n';
    first = false;
    if (valid)
      value += text_field_layer(field, view, time, s.layer_at(static_cast<std::size_t>(i)));
  }
  return true;
}

// The fixed scopes are tried first; if one refuses its field, the same scope text is still tried
// as a layer set. The template is put together again from its two parts only when that fails as
// well.
std::u16string text_field_scope(std::u16string_view scope, std::u16string_view field, state& s,
                                double time, const text_field_context& context) {
  std::u16string value;
  if (scope == u"composition" && text_field_composition(field, context, value)) return value;
  if (scope == u"timeline" && text_field_timeline(s, time, field, value)) return value;
  if (scope == u"clock" && text_field_clock(field, context, value)) return value;
  if (scope == u"mask" && text_field_mask(s, field, value)) return value;
  if (text_field_layer_set(scope, field, s, time, value)) return value;
  std::u16string written(u"{");
  written += scope;
  written += u':';
  written += field;
  written += u'}';
  return written;
}

std::u16string expand_text_fields(std::u16string_view text, state& s, double time,
                                  const text_field_context& context) {
  std::u16string out;
  std::size_t p = 0;
  // p is the first character not yet handled. Expanded values go straight to the output and are
  // not scanned again, so braces inside a layer name are not expanded.
  while (p < text.size()) {
    const std::size_t c = text.find(u'{', p);
    if (c == std::u16string_view::npos) break;
    out += text.substr(p, c - p);
    // A doubled brace gives one literal brace, and the scan resumes after both, so
    // "{{timeline:frame}" comes out as "{timeline:frame}".
    if (c + 1 < text.size() && text[c + 1] == u'{') {
      out += u'{';
      p = c + 2;
      continue;
    }
    const std::size_t close = text.find(u'}', c + 1);
    // With no closing brace left, nothing further on can be a template either, so the rest is
    // copied.
    if (close == std::u16string_view::npos) {
      out += text.substr(c);
      return out;
    }
    const std::size_t colon = text.find(u':', c + 1);
    if (colon == std::u16string_view::npos || colon > close) {
      // The rest is scanned again as text, so "{abc}" stays as it is.
      out += u'{';
      p = c + 1;
      continue;
    }
    // In "{1:name}" the brace is at 0, the colon at 2 and the closing brace at 7, which gives a
    // scope of one character and a field of four.
    out += text_field_scope(text.substr(c + 1, colon - c - 1),
                            text.substr(colon + 1, close - colon - 1), s, time, context);
    p = close + 1;
  }
  if (p < text.size()) out += text.substr(p);
  return out;
}

void install_text_fields(state& s, text_field_context context) {
  // The expander keeps a reference to the state but its own copy of the context. It ignores the
  // layer_state it is handed, because layer sets are looked up in s.
  set_text_field_expander(
      [&s, context = std::move(context)](std::u16string_view text, const layer_state&, double t) {
        return expand_text_fields(text, s, t, context);
      });
}

void uninstall_text_fields() { set_text_field_expander({}); }

}  // namespace vkr

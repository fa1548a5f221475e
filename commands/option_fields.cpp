// The registered fields of the player state and its layers.
#include "commands/option_fields.h"

#include <cmath>
#include <limits>
#include <string>

#include "layers/track_info.h"
#include "state/state.h"

namespace vkr {
namespace {

// Held in 64 bits so that comparisons, and int32_max + 1 below, cannot overflow.
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

bool fits(std::int64_t v) { return v >= int32_min && v <= int32_max; }

// Gives 1 for n of zero or less.
std::int64_t power_of_ten(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A number with the given decimal places, as value x 10^places: an optional sign, digits,
// then (with places) optionally "." and digits; digits past the places round, halves away
// from zero.
bool read_operand(std::string_view text, std::size_t& cursor, int places, std::int64_t& value) {
  // False past the end of the text, which lets the loops below stop without a bounds check of
  // their own.
  const auto digit_at = [&](std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  bool negative = false;
  if (cursor < text.size() && (text[cursor] == '+' || text[cursor] == '-')) {
    negative = text[cursor] == '-';
    ++cursor;
  }
  // At least one digit must follow the sign, so "", "-" and ".5" fail. Since an operand may carry
  // its own sign, "5--3" is read as 5 minus -3, which is 8.
  if (!digit_at(cursor)) return false;
  // Bounded so that the scaling below stays far inside 64 bits.
  std::int64_t v = 0;
  for (; digit_at(cursor); ++cursor) {
    v = v * 10 + (text[cursor] - '0');
    // Lets 2147483648 through because the sign is applied only at the end and -2147483648 is
    // valid; without the minus sign the last check refuses it.
    if (v > int32_max + 1) return false;
  }
  int fraction = 0;
  bool round_up = false;
  if (places > 0 && cursor < text.size() && text[cursor] == '.') {
    // Steps over the point and wants a digit there, so "5." fails.
    if (!digit_at(++cursor)) return false;
    for (; digit_at(cursor); ++cursor) {
      if (fraction < places) {
        v = v * 10 + (text[cursor] - '0');
      } else if (fraction == places) {
        // Only the first digit past the places decides. The count then stops at places + 1, so
        // later digits are read and ignored.
        round_up = text[cursor] >= '5';
      }
      if (fraction <= places) ++fraction;
    }
  }
  // Fills up missing places and then rounds. With two places "25.5" has v = 255 and one digit,
  // giving 2550; "29.976" has v = 2997 and rounds up to 2998. Rounding comes before the sign, so
  // "-29.976" gives -2998.
  v = v * power_of_ten(places - std::min(fraction, places)) + (round_up ? 1 : 0);
  value = negative ? -v : v;
  // The limit applies to the scaled value: with two places the largest number is 21474836.47.
  return fits(value);
}

// Trailing zeros of the fraction are left out: 2500 with two places is "25", 2997 "29.97".
std::string number_text(std::int64_t v, int places = 0) {
  if (places == 0) return std::to_string(v);
  const std::int64_t scale = power_of_ten(places);
  const std::int64_t magnitude = v < 0 ? -v : v;
  // The sign comes from v and not from the quotient, which is 0 for small values: -5 with two
  // places is "-0.05".
  std::string text = (v < 0 ? "-" : "") + std::to_string(magnitude / scale);
  // Adding the scale and cutting off the leading 1 keeps zeros after the point: for 2905 it is 5 +
  // 100 = 105, hence "05" and "29.05".
  std::string fraction = std::to_string(magnitude % scale + scale).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

// How a field writes its number: with decimal places (the value is held times 10^places),
// and the values it takes; a setter may clamp further.
struct number_range {
  std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  int places = 0;
};

// The limits are compared with the scaled value, so a lower limit of 1 with two places means 0.01.
// v may have been written even when this is false, so callers use it only on success.
bool parse_in(const std::string& text, number_range range, std::int32_t& v) {
  return parse_field_number(text, v, range.places) && v >= range.lo && v <= range.hi;
}

// Registers a getter and a setter under one name. Text that does not parse or is out of range
// makes the setter answer false before set is called, so the target stays as it was.
template <class Get, class Set>
void add_integer(field_registry& r, const std::string& name, Get get, Set set,
                 number_range range = {}) {
  r.add_global_getter(name, [get, range] { return number_text(get(), range.places); });
  r.add_global_setter(name, [set, range](const std::string& text) {
    std::int32_t v = 0;
    if (!parse_in(text, range, v)) return false;
    set(v);
    return true;
  });
}

// The layer is looked up by index at each call, so the field follows layers as they are added,
// removed or moved. Where set is a plain assignment to the layer, the range is the only limit on
// the value.
template <class Get, class Set>
void add_layer_integer(field_registry& r, state& s, const std::string& name, Get get, Set set,
                       number_range range = {}) {
  r.add_layer_getter(name, [&s, get](std::int32_t i) {
    return number_text(get(s.layer_at(static_cast<std::size_t>(i))));
  });
  r.add_layer_setter(name, [&s, set, range](std::int32_t i, const std::string& text) {
    std::int32_t v = 0;
    if (!parse_in(text, range, v)) return false;
    set(s.layer_at(static_cast<std::size_t>(i)), v);
    return true;
  });
}

// Without a setter under the name the field can be read but not written; get returns the finished
// text.
template <class Get>
void add_layer_read_only(field_registry& r, state& s, const std::string& name, Get get) {
  r.add_layer_getter(
      name, [&s, get](std::int32_t i) { return get(s.layer_at(static_cast<std::size_t>(i))); });
}

// A play head between frames names the frame it is in.
std::int64_t whole_frame(double t) { return static_cast<std::int64_t>(std::trunc(t)); }

}  // namespace

// Evaluates strictly from left to right with no precedence: "2+3*4" is 20. Spaces are not
// accepted. value is written only on success.
bool parse_field_number(std::string_view text, std::int32_t& value, int places) {
  // At most four places keep the scale at 10000 or less, on which the 64-bit bound of the steps
  // below depends.
  if (places < 0 || places > 4) return false;
  const std::int64_t scale = power_of_ten(places);
  std::size_t cursor = 0;
  std::int64_t result = 0;
  if (!read_operand(text, cursor, places, result)) return false;
  while (cursor < text.size()) {
    // Whatever follows an operand is taken as an operator, so trailing text such as "25x" fails
    // for want of an operand and "25x2" fails in the switch.
    const char op = text[cursor++];
    std::int64_t operand = 0;
    if (!read_operand(text, cursor, places, operand)) return false;
    // Both sides fit in 32 bits and the scale is small, so no step leaves 64 bits.
    switch (op) {
      case '+':
        result += operand;
        break;
      case '-':
        result -= operand;
        break;
      case '*':
        // Both sides carry the scale, so one factor is divided out: with two places "1.5*1.5" is
        // 150 * 150 / 100 = 225, that is 2.25. Further digits are cut off, not rounded.
        result = result * operand / scale;
        break;
      case '/':
        if (operand == 0) return false;
        // The scale cancels in a division and is put back first: with two places "10/4" is 1000 *
        // 100 / 400 = 250, that is 2.5. Without places it is 2.
        result = result * scale / operand;
        break;
      case '%':
        if (operand == 0) return false;
        // A remainder keeps the scale by itself: "7.5%2" with two places is 750 % 200 = 150, that
        // is 1.5.
        result %= operand;
        break;
      default:
        return false;
    }
    // Checked after each step, so "2147483647+1-1" fails although its end result would fit.
    if (!fits(result)) return false;
  }
  value = static_cast<std::int32_t>(result);
  return true;
}

// The registered functions keep a reference to s, so the state must outlive their use through the
// registry. Global and layer fields are registered separately, which is why "length" and "volume"
// can appear in both groups.
void register_option_fields(field_registry& r, state& s) {
  // The composition and the transport; the state's setters clamp as they always do.
  // Frames per second, held times 100 as everywhere: "25", "29.97".
  add_integer(
      r, "fps", [&s] { return s.fps(); }, [&s](std::int32_t v) { s.set_fps(v); },
      {1, int32_max, 2});
  add_integer(
      r, "length", [&s] { return s.length(); }, [&s](std::int32_t v) { s.set_length(v, false); });
  // Reading drops the part of a frame, so writing back what was read can move the play head: at
  // 12.7 the field reads "12".
  add_integer(
      r, "frame", [&s] { return whole_frame(s.current_frame()); },
      [&s](std::int32_t v) { s.set_current_frame(v); });
  add_integer(
      r, "work_area_in", [&s] { return s.work_area_in(); },
      [&s](std::int32_t v) { s.set_work_area_in(v); });
  add_integer(
      r, "work_area_out", [&s] { return s.work_area_out(); },
      [&s](std::int32_t v) { s.set_work_area_out(v); });
  // 0 stop at the end, 1 back and forth, 2 repeat.
  add_integer(
      r, "loop_mode", [&s] { return s.loop_mode(); }, [&s](std::int32_t v) { s.set_loop_mode(v); },
      {0, 2});
  add_integer(
      r, "frame_base", [&s] { return s.frame_base(); },
      [&s](std::int32_t v) { s.set_frame_base(v); });
  add_integer(
      r, "volume", [&s] { return s.volume(); }, [&s](std::int32_t v) { s.set_volume(v); });
  // This and the next two have getters only.
  r.add_global_getter("zoom", [&s] { return number_text(s.zoom_percent()); });
  r.add_global_getter("playing", [&s] { return number_text(s.is_playing() ? 1 : 0); });
  r.add_global_getter("layer_count",
                      [&s] { return number_text(static_cast<std::int64_t>(s.layer_count())); });

  // Layers.
  add_layer_read_only(r, s, "id", [](const track_info& l) { return number_text(l.id); });
  add_layer_read_only(r, s, "path", [](const track_info& l) { return l.path; });
  add_layer_read_only(r, s, "length", [](const track_info& l) { return number_text(l.length()); });
  add_layer_read_only(r, s, "width", [](const track_info& l) { return number_text(l.width); });
  add_layer_read_only(r, s, "height", [](const track_info& l) { return number_text(l.height); });
  r.add_layer_getter("name",
                     [&s](std::int32_t i) { return s.layer_at(static_cast<std::size_t>(i)).name; });
  // The text is taken as it is, without parsing or a length limit, and an empty name is accepted.
  r.add_layer_setter("name", [&s](std::int32_t i, const std::string& text) {
    s.layer_at(static_cast<std::size_t>(i)).name = text;
    return true;
  });
  // Any number but 0 shows the layer and then reads back as 1.
  add_layer_integer(
      r, s, "visible", [](const track_info& l) { return l.visible ? 1 : 0; },
      [](track_info& l, std::int32_t v) { l.visible = v != 0; });
  add_layer_integer(
      r, s, "audible", [](const track_info& l) { return l.audible ? 1 : 0; },
      [](track_info& l, std::int32_t v) { l.audible = v != 0; });
  // The range applies to the result of the whole expression: "200-150" sets 50, while "50*3" is
  // refused and leaves the layer unchanged.
  add_layer_integer(
      r, s, "opacity", [](const track_info& l) { return l.opacity; },
      [](track_info& l, std::int32_t v) { l.opacity = v; }, {0, 100});
  add_layer_integer(
      r, s, "volume", [](const track_info& l) { return l.volume; },
      [](track_info& l, std::int32_t v) { l.volume = v; }, {0, 100});
  add_layer_integer(
      r, s, "start", [](const track_info& l) { return l.start_frame; },
      [](track_info& l, std::int32_t v) { l.start_frame = v; });
  // The in and out points go through the layer's own methods, unlike the start frame, which is
  // assigned directly.
  add_layer_integer(
      r, s, "in", [](const track_info& l) { return l.in_frame(); },
      [](track_info& l, std::int32_t v) { l.set_in_frame(v); });
  add_layer_integer(
      r, s, "out", [](const track_info& l) { return l.out_frame(); },
      [](track_info& l, std::int32_t v) { l.set_out_frame(v); });
  add_layer_integer(
      r, s, "x", [](const track_info& l) { return l.position_x; },
      [](track_info& l, std::int32_t v) { l.position_x = v; });
  add_layer_integer(
      r, s, "y", [](const track_info& l) { return l.position_y; },
      [](track_info& l, std::int32_t v) { l.position_y = v; });
  // Gives the lower limit only; the upper one stays at the 32-bit maximum.
  add_layer_integer(
      r, s, "group", [](const track_info& l) { return l.group_id; },
      [](track_info& l, std::int32_t v) { l.group_id = v; }, {0});
}

// Fills the registry with the fields of s, then makes them available to the commands and to the
// installed field access, both through one shared object.
void install_state_fields(state& s, field_registry& registry, command_registry& commands) {
  register_option_fields(registry, s);
  auto fields = std::make_shared<state_field_access>(s, registry);
  // This shared pointer points at the values but shares ownership of fields, so the object that
  // provides them lives as long as anyone holds the pointer.
  register_field_commands(commands, std::shared_ptr<field_values>(fields, &fields->values()));
  install_field_access(fields);
}

}  // namespace vkr

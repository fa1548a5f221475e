// Bound rows of the property panel's tabs.
#include "panels/bound_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/saturate.h"

namespace panel {

// Builds the getter and setter pairs that tie panel rows to fields of the selected layer. The
// pairs hold a reference to the state, which must outlive them, and look the layer up at each
// call, so they follow a change of selection. With no layer selected, getters give zero, false or
// a fixed colour and setters do nothing. Key settings are written through edit_key, which also
// releases the layer's images; the plain bind_number and bind_flag setters write the field alone.
track_info* selected_layer(vkr::state& s) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

const track_info* selected_layer(const vkr::state& s) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

bool has_selected_layer(const vkr::state& s) { return selected_layer(s) != nullptr; }

// Numbers from 1: index 0 gives "1. " and the name, and an index past the last layer gives the
// number alone.
std::string layer_label(const vkr::state& s, std::size_t index) {
  std::string label = std::to_string(index + 1) + ". ";
  if (index < s.layer_count()) label += s.layer_at(index).display_name();
  return label;
}

std::int32_t round_to_int(double v) { return lib::round_int32(v); }

std::function<bool()> selected_predicate(const vkr::state& s) {
  return [&s] { return has_selected_layer(s); };
}

// The row works in doubles, so what it sets is rounded to a whole number before it is stored.
number_binding bind_number(vkr::state& s, std::int32_t track_info::*member) {
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? static_cast<double>(l->*member) : 0.0;
          },
          [&s, member](double v) {
            if (track_info* l = selected_layer(s)) l->*member = round_to_int(v);
          }};
}

number_binding bind_number(vkr::state& s, double track_info::*member) {
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? l->*member : 0.0;
          },
          [&s, member](double v) {
            if (track_info* l = selected_layer(s)) l->*member = v;
          }};
}

flag_binding bind_flag(vkr::state& s, bool track_info::*member) {
  return {[&s, member] {
            const track_info* l = selected_layer(s);
            return l ? l->*member : false;
          },
          [&s, member](bool v) {
            if (track_info* l = selected_layer(s)) l->*member = v;
          }};
}

namespace {

color_key track_info::*key_member(bool primary) {
  return primary ? &track_info::primary_key : &track_info::secondary_key;
}

// Applies an edit to the chosen key and drops the pictures keyed with the old one.
template <class edit>
void edit_key(vkr::state& s, bool primary, edit e) {
  track_info* l = selected_layer(s);
  if (!l) return;
  e(l->*key_member(primary));
  l->release_images();
}

// The pointer leads into the layer itself, so the getters use it at once and do not keep it.
const color_key* selected_key(vkr::state& s, bool primary) {
  const track_info* l = selected_layer(s);
  return l ? &(l->*key_member(primary)) : nullptr;
}

}  // namespace

flag_binding bind_key_enabled(vkr::state& s, bool primary) {
  return {[&s, primary] {
            const color_key* k = selected_key(s, primary);
            return k ? k->enabled : false;
          },
          [&s, primary](bool v) { edit_key(s, primary, [v](color_key& k) { k.enabled = v; }); }};
}

// The gain is stored in half steps: 2.5 in the row is 5 in the key. The clamp to 42 limits the row
// to 21, so 30 is stored as 42.
number_binding bind_key_gain(vkr::state& s, bool primary) {
  return {[&s, primary] {
            const color_key* k = selected_key(s, primary);
            return k ? k->gain / 2.0 : 0.0;
          },
          [&s, primary](double v) {
            edit_key(s, primary,
                     [v](color_key& k) { k.gain = std::clamp(round_to_int(v * 2), 0, 42); });
          }};
}

// Rounded first and then clamped: 900 is stored as 765, and a negative value as 0.
number_binding bind_key_threshold(vkr::state& s, bool primary) {
  return {[&s, primary] {
            const color_key* k = selected_key(s, primary);
            return k ? static_cast<double>(k->threshold) : 0.0;
          },
          [&s, primary](double v) {
            edit_key(s, primary,
                     [v](color_key& k) { k.threshold = std::clamp(round_to_int(v), 0, 765); });
          }};
}

std::function<lib::color()> key_color_getter(vkr::state& s, bool primary) {
  return [&s, primary] {
    const color_key* k = selected_key(s, primary);
    return k ? k->color : lib::color{255, 0, 0, 0};
  };
}

std::function<void(lib::color)> key_color_setter(vkr::state& s, bool primary) {
  return [&s, primary](lib::color c) { edit_key(s, primary, [c](color_key& k) { k.color = c; }); };
}

}  // namespace panel

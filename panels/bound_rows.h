// How a tab row reaches the selected layer: getters, setters and predicates that read the
// player state afresh at every call, so no tab keeps a copy of a layer value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "layers/track_info.h"
#include "state/state.h"

namespace panel {

// The one selected layer; null when none or several are selected.
track_info* selected_layer(vkr::state& s);
const track_info* selected_layer(const vkr::state& s);
bool has_selected_layer(const vkr::state& s);

// "3. shot_010" for the third layer.
std::string layer_label(const vkr::state& s, std::size_t index);

// Half away from zero, saturating at the int32 limits; NaN gives 0.
std::int32_t round_to_int(double v);

// A double getter and setter bound to the state; the setter does nothing without a layer.
struct number_binding {
  std::function<double()> get;
  std::function<void(double)> set;
};
struct flag_binding {
  std::function<bool()> get;
  std::function<void(bool)> set;
};

std::function<bool()> selected_predicate(const vkr::state& s);

// Rows stored straight into an integer, double or bool member of the layer.
number_binding bind_number(vkr::state& s, std::int32_t track_info::*member);
number_binding bind_number(vkr::state& s, double track_info::*member);
flag_binding bind_flag(vkr::state& s, bool track_info::*member);

// Colour-key rows: each edit drops the layer's held pictures so that the next fetch keys again.
// The gain shows halved and stores clamped to 0..42, the threshold stores clamped to 0..765.
flag_binding bind_key_enabled(vkr::state& s, bool primary);
number_binding bind_key_gain(vkr::state& s, bool primary);
number_binding bind_key_threshold(vkr::state& s, bool primary);
std::function<lib::color()> key_color_getter(vkr::state& s, bool primary);
std::function<void(lib::color)> key_color_setter(vkr::state& s, bool primary);

}  // namespace panel

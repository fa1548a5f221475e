// The layer-set source and the field scopes over vkr::state.
#include "commands/state_fields.h"

#include <algorithm>
#include <limits>

#include "commands/list_text.h"
#include "foundation/diagnostics.h"
#include "state/state.h"

namespace vkr {

// Caps the count at the largest 32-bit value; a plain cast of a larger one could turn negative.
std::int32_t state_layer_source::layer_count() const {
  const std::size_t n = state_.layer_count();
  constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(n < most ? n : most);
}

// The index must lie in 0 to layer_count() - 1; the cast would turn a negative one into a huge
// position.
std::int32_t state_layer_source::layer_id(std::int32_t index) const {
  return state_.layer_at(static_cast<std::size_t>(index)).id;
}

std::int32_t state_layer_source::layer_group(std::int32_t index) const {
  return state_.layer_at(static_cast<std::size_t>(index)).group_id;
}

// Returns a reference to the name inside the state, so copy it before changing the layers.
const std::string& state_layer_source::layer_name(std::int32_t index) const {
  return state_.layer_at(static_cast<std::size_t>(index)).name;
}

std::vector<std::int32_t> state_layer_source::selected_layers() const {
  const auto selection = state_.selection();  // a set: ascending
  return {selection.begin(), selection.end()};
}

state_field_state::state_field_state(state& s, const field_registry& registry)
    : state_(s), registry_(registry), layers_(s) {}

// Leaves value as it was when the name is unknown. Searching with find keeps a read from creating
// the variable, as the [] in set_variable would.
bool state_field_state::get_variable(const std::string& name, std::string& value) const {
  const auto& variables = state_.user_variables();
  const auto it = variables.find(name);
  if (it == variables.end()) return false;
  value = it->second;
  return true;
}

void state_field_state::set_variable(const std::string& name, const std::string& value) {
  state_.user_variables()[name] = value;
}

std::vector<std::string> state_field_state::variable_names() const {
  std::vector<std::string> names;
  for (const auto& entry : state_.user_variables()) names.push_back(entry.first);
  return names;
}

std::int32_t state_field_state::layer_count() const { return layers_.layer_count(); }

// The state gives an index past the stack unless exactly one layer is selected, so several
// selected layers count as none here.
bool state_field_state::has_selected_layer() const {
  return state_.selected_layer_index() < state_.layer_count();
}

// Runs the full parse and keeps only its verdict; the indices are thrown away.
bool state_field_state::is_layer_set(const std::string& scope) const {
  std::vector<std::int32_t> indices;
  bool single = false;
  return parse_layer_set(scope, layers_, indices, single);
}

// False has two meanings: an index outside the stack, which is reported here, or a field the
// registry could not read, which is left for the caller to report.
bool state_field_state::read_layer_field_at(std::int32_t index, const std::string& name,
                                            std::string& value, const std::string& context) const {
  if (!in_stack(index)) {
    report_invalid_layer_index(context, index);
    return false;
  }
  return registry_.read_layer_field(index, name, value);
}

bool state_field_state::write_layer_field_at(std::int32_t index, const std::string& name,
                                             const std::string& value,
                                             const std::string& context) const {
  if (!in_stack(index)) {
    report_invalid_layer_index(context, index);
    return false;
  }
  return registry_.write_layer_field(index, name, value);
}

// Returns true without exactly one selected layer, though nothing is written: the problem has been
// reported, and false would look like a refused field.
bool state_field_state::write_selected_layer_field(const std::string& name,
                                                   const std::string& value,
                                                   const std::string& context) const {
  if (!has_selected_layer()) {
    report_option_needs_layer(context);
    return true;
  }
  return registry_.write_layer_field(static_cast<std::int32_t>(state_.selected_layer_index()), name,
                                     value);
}

// A single layer yields the bare field value, a set yields a brace list with one item per layer.
// False for a scope that is no layer set, or when one layer's field cannot be read; other problems
// are reported and return true.
bool state_field_state::read_layer_scope(const std::string& scope, const std::string& name,
                                         std::string& value, const std::string& context) {
  if (scope == "selected") {
    if (has_selected_layer()) {
      return registry_.read_layer_field(static_cast<std::int32_t>(state_.selected_layer_index()),
                                        name, value);
    }
    report_field_needs_layer(context);
    // Cleared so that the caller does not take old text for the field's value.
    value.clear();
    return true;
  }
  std::vector<std::int32_t> indices;
  bool single = false;
  if (!parse_layer_set(scope, layers_, indices, single)) return false;
  if (single) {
    // A scope meant for one layer may match none; that is reported and reads as empty text.
    if (indices.size() == 1) return read_layer_field_at(indices[0], name, value, context);
    report_empty_layer_set(context, scope);
    value.clear();
    return true;
  }
  std::vector<std::string> items;
  items.reserve(indices.size());
  // A layer that fails still adds an empty item, so positions keep matching the set: with the
  // second of three layers out of the stack, the list has three items and the middle one is empty.
  for (const std::int32_t index : indices) {
    std::string item;
    if (!in_stack(index)) {
      report_invalid_layer_index(context, index);
    } else if (!registry_.read_layer_field(index, name, item)) {
      report_invalid_subfield(context, index, name);
      item.clear();
    }
    items.push_back(std::move(item));
  }
  value = format_list(items);
  return true;
}

// The counterpart of read_layer_scope: one layer takes the value as it is, a set takes a brace
// list shared out in the set's order.
bool state_field_state::write_layer_scope(const std::string& scope, const std::string& name,
                                          const std::string& value, const std::string& context) {
  if (scope == "selected") return write_selected_layer_field(name, value, context);
  std::vector<std::int32_t> indices;
  bool single = false;
  if (!parse_layer_set(scope, layers_, indices, single)) return false;
  if (single) {
    if (indices.size() == 1) return write_layer_field_at(indices[0], name, value, context);
    report_empty_layer_set(context, scope);
    return true;
  }
  std::vector<std::string> items;
  parse_brace_list(value, items);
  // Checked before the first write, so a list of two items for three layers changes nothing.
  if (items.size() != indices.size()) {
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // Both counts are capped before the cast, as in layer_count, to stay within 32 bits.
    report_count_mismatch(context, static_cast<std::int32_t>(std::min(indices.size(), most)),
                          static_cast<std::int32_t>(std::min(items.size(), most)));
    return true;
  }
  // Layers are written one by one, and a refusal is reported without stopping the rest or undoing
  // earlier writes.
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (!write_layer_field_at(indices[i], name, items[i], context)) {
      report_invalid_suboption(context, indices[i], name, items[i]);
    }
  }
  return true;
}

}  // namespace vkr

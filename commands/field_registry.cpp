// The global and layer field registries.
#include "commands/field_registry.h"

namespace vkr {
namespace {

template <class Map>
std::vector<std::string> names_of(const Map& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

// The entry's callable, or null when the name has none.
template <class Map>
const typename Map::mapped_type* find(const Map& map, const std::string& name) {
  const auto it = map.find(name);
  return it == map.end() || !it->second ? nullptr : &it->second;
}

}  // namespace

field_registry& field_registry::program() {
  static field_registry registry;
  return registry;
}

void field_registry::add_global_getter(const std::string& name, global_getter getter) {
  global_getters_[name] = std::move(getter);
}
void field_registry::add_global_setter(const std::string& name, global_setter setter) {
  global_setters_[name] = std::move(setter);
}
void field_registry::add_layer_getter(const std::string& name, layer_getter getter) {
  layer_getters_[name] = std::move(getter);
}
void field_registry::add_layer_setter(const std::string& name, layer_setter setter) {
  layer_setters_[name] = std::move(setter);
}

bool field_registry::read_global_field(const std::string& name, std::string& value) const {
  const auto* getter = find(global_getters_, name);
  if (!getter) return false;
  value = (*getter)();
  return true;
}

bool field_registry::write_global_field(const std::string& name, const std::string& value) const {
  const auto* setter = find(global_setters_, name);
  return setter && (*setter)(value);
}

bool field_registry::read_layer_field(std::int32_t layer, const std::string& name,
                                      std::string& value) const {
  const auto* getter = find(layer_getters_, name);
  if (!getter) return false;
  value = (*getter)(layer);
  return true;
}

bool field_registry::write_layer_field(std::int32_t layer, const std::string& name,
                                       const std::string& value) const {
  const auto* setter = find(layer_setters_, name);
  return setter && (*setter)(layer, value);
}

bool field_registry::has_layer_field_getter(const std::string& name) const {
  return layer_getters_.count(name) != 0;
}
bool field_registry::has_layer_field_setter(const std::string& name) const {
  return layer_setters_.count(name) != 0;
}

std::vector<std::string> field_registry::global_field_names() const {
  return names_of(global_getters_);
}
std::vector<std::string> field_registry::layer_field_names() const {
  return names_of(layer_getters_);
}

}  // namespace vkr

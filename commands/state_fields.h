// The player state as the command layer sees it: its layer stack for layer-set
// expressions, and its user variables and layers for the field scopes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/field_registry.h"
#include "commands/field_scopes.h"
#include "commands/layer_set.h"

namespace vkr {

class state;

class state_layer_source final : public layer_set_source {
 public:
  explicit state_layer_source(const state& s) : state_(s) {}
  std::int32_t layer_count() const override;
  std::int32_t layer_id(std::int32_t index) const override;
  std::int32_t layer_group(std::int32_t index) const override;
  const std::string& layer_name(std::int32_t index) const override;
  std::vector<std::int32_t> selected_layers() const override;

 private:
  const state& state_;
};

// Layer fields are read and written through the registry's layer getters and setters with
// the layer's index (0 the top). Messages quote the context: "{field}" for reads,
// "field=value" for writes; indices in them count from 0.
class state_field_state final : public field_state {
 public:
  explicit state_field_state(state& s, const field_registry& registry = field_registry::program());

  bool get_variable(const std::string& name, std::string& value) const override;
  void set_variable(const std::string& name, const std::string& value) override;
  std::vector<std::string> variable_names() const override;

  bool has_selected_layer() const override;
  bool is_layer_set(const std::string& scope) const override;
  // "selected" without a selected layer, a single-layer expression that names no layer, and
  // a list with layers outside the stack or a wrong number of values are reported and
  // answer true; a list write goes on past a layer that refuses its value.
  bool read_layer_scope(const std::string& scope, const std::string& name, std::string& value,
                        const std::string& context) override;
  bool write_layer_scope(const std::string& scope, const std::string& name,
                         const std::string& value, const std::string& context) override;

  // An index outside the stack is reported and fails; so does a name without getter
  // (setter), silently.
  bool read_layer_field_at(std::int32_t index, const std::string& name, std::string& value,
                           const std::string& context) const;
  bool write_layer_field_at(std::int32_t index, const std::string& name, const std::string& value,
                            const std::string& context) const;
  bool write_selected_layer_field(const std::string& name, const std::string& value,
                                  const std::string& context) const;

 private:
  std::int32_t layer_count() const;
  bool in_stack(std::int32_t index) const { return index >= 0 && index < layer_count(); }

  state& state_;
  const field_registry& registry_;
  state_layer_source layers_;
};

}  // namespace vkr

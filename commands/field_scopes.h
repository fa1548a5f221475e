// Fields written as a scope, ":" and a name, split at the first ":": "global"
// (the program's fields), "env" (the process environment), "var" (the user variables),
// and the layer scopes: "selected" and every other scope text, a layer-set expression.
#pragma once

#include <string>
#include <vector>

#include "commands/field_registry.h"

namespace vkr {

// What the scopes need of the player state: its user variables and the layer scopes,
// which its layer stack and selection answer. The state's side fills it.
class field_state {
 public:
  virtual ~field_state() = default;

  virtual bool get_variable(const std::string& name, std::string& value) const = 0;
  virtual void set_variable(const std::string& name, const std::string& value) = 0;
  // In the variables' order (byte-wise by name).
  virtual std::vector<std::string> variable_names() const = 0;

  // Whether exactly one layer is selected.
  virtual bool has_selected_layer() const = 0;
  // Whether the scope text parses as a layer set.
  virtual bool is_layer_set(const std::string& scope) const = 0;
  // A field of a layer scope ("selected" or a layer set) whose name the layer registry
  // holds a getter (setter) for. The context is the text that messages quote. False
  // without a message when the scope does not parse; the reported cases answer true.
  virtual bool read_layer_scope(const std::string& scope, const std::string& name,
                                std::string& value, const std::string& context) = 0;
  virtual bool write_layer_scope(const std::string& scope, const std::string& name,
                                 const std::string& value, const std::string& context) = 0;
};

// Scope names are case-sensitive: "Var:x" is a layer set, not a variable. A name may
// hold further ":" ("var:a:b" is the variable "a:b").
class field_scopes {
 public:
  explicit field_scopes(field_state& state,
                        const field_registry& registry = field_registry::program());

  // False without a message for a text without ":", an unknown scope or name, an unset
  // variable.
  bool get_field(const std::string& field, std::string& value) const;
  // An empty "env" value removes the variable. Environment names beginning with "LD_"
  // change what code the programs the player starts load, and command files come from
  // other people: such a write is reported and refused, and answers true as the other
  // reported cases do.
  bool set_field(const std::string& field, const std::string& value) const;

  // "global", "env", "var", then "selected" while exactly one layer is selected.
  std::vector<std::string> scopes() const;
  // The names a scope can list; a layer scope lists the layer fields.
  std::vector<std::string> field_names(const std::string& scope) const;

  // A name without ":" gets "selected:" when it is a writable layer field, else
  // "global:"; a name with ":" stays.
  std::string qualify_field_name(const std::string& name) const;

 private:
  field_state& state_;
  const field_registry& registry_;
};

}  // namespace vkr

// Dispatch of field texts to their scopes.
#include "commands/field_scopes.h"

#include "foundation/diagnostics.h"
#include "platform/environment.h"

namespace vkr {
namespace {

struct field_parts {
  std::string scope;
  std::string name;
};

bool split_field(const std::string& field, field_parts& out) {
  const auto colon = field.find(':');
  if (colon == std::string::npos) return false;
  out.scope = field.substr(0, colon);
  out.name = field.substr(colon + 1);
  return true;
}

bool is_loader_variable(const std::string& name) { return name.rfind("LD_", 0) == 0; }

}  // namespace

field_scopes::field_scopes(field_state& state, const field_registry& registry)
    : state_(state), registry_(registry) {}

bool field_scopes::get_field(const std::string& field, std::string& value) const {
  field_parts f;
  if (!split_field(field, f)) return false;
  if (f.scope == "global") return registry_.read_global_field(f.name, value);
  if (f.scope == "env") return platform::get_environment_variable(f.name, value);
  if (f.scope == "var") return state_.get_variable(f.name, value);
  if (!registry_.has_layer_field_getter(f.name)) return false;
  return state_.read_layer_scope(f.scope, f.name, value, "{" + field + "}");
}

bool field_scopes::set_field(const std::string& field, const std::string& value) const {
  const std::string context = field + "=" + value;
  field_parts f;
  if (!split_field(field, f)) return false;
  if (f.scope == "global") return registry_.write_global_field(f.name, value);
  if (f.scope == "env") {
    if (is_loader_variable(f.name)) {
      report_loader_variable_refused(context);
      return true;
    }
    return platform::set_environment_variable(f.name, value);
  }
  if (f.scope == "var") {
    state_.set_variable(f.name, value);
    return true;
  }
  if (!registry_.has_layer_field_setter(f.name)) return false;
  return state_.write_layer_scope(f.scope, f.name, value, context);
}

std::vector<std::string> field_scopes::scopes() const {
  std::vector<std::string> list{"global", "env", "var"};
  if (state_.has_selected_layer()) list.push_back("selected");
  return list;
}

std::vector<std::string> field_scopes::field_names(const std::string& scope) const {
  if (scope == "global") return registry_.global_field_names();
  if (scope == "env") return platform::environment_variable_names();
  if (scope == "var") return state_.variable_names();
  if (scope == "selected" || state_.is_layer_set(scope)) return registry_.layer_field_names();
  return {};
}

std::string field_scopes::qualify_field_name(const std::string& name) const {
  if (name.find(':') != std::string::npos) return name;
  return (registry_.has_layer_field_setter(name) ? "selected:" : "global:") + name;
}

}  // namespace vkr

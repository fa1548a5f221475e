// The option fields of the player state and of its layers that commands read and assign
// ("global:fps", "1..3:visible", "selected:name"), and the start-up that makes them the
// fields of the program's command texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/command_registry.h"
#include "commands/command_text.h"
#include "commands/field_registry.h"
#include "commands/field_scopes.h"
#include "commands/field_values.h"
#include "commands/state_fields.h"

namespace vkr {

class state;

// A decimal number, or several joined by "+", "-", "*", "/" and "%" and worked out from
// left to right, which is what successive compound assignments build ("10" and "frame+=2"
// then "frame*=3" give "10+2*3", 36). Each number may carry a sign. With places (0 to 4)
// the value is the number times 10^places, and numbers may have a fraction ("29.97" with 2
// places is 2997; further digits round); products and quotients truncate toward zero.
// Numbers and every step are worked in 64 bits and refused past 32; so are a division by
// zero, white space and anything else.
bool parse_field_number(std::string_view text, std::int32_t& value, int places = 0);

// Adds the fields of s to the registry: numbers are written as decimal text, switches as
// 0 and 1, layer indices count from 0 at the top. The state outlives the registry's use.
void register_option_fields(field_registry& registry, state& s);

// Everything command texts need of the fields of one state, over the registry's fields.
class state_field_access final : public field_access {
 public:
  explicit state_field_access(state& s, const field_registry& registry = field_registry::program())
      : layers_(s, registry), scopes_(layers_, registry), values_(scopes_) {}
  state_field_access(const state_field_access&) = delete;
  state_field_access& operator=(const state_field_access&) = delete;

  bool get_field_value(const std::string& field, std::string& value) override {
    return values_.get_field_value(field, value);
  }
  bool assign_field(const std::string& name, const std::string& value) override {
    return values_.assign_field(name, value);
  }

  state_field_state& layers() { return layers_; }
  const field_scopes& scopes() const { return scopes_; }
  field_values& values() { return values_; }

 private:
  state_field_state layers_;
  field_scopes scopes_;
  field_values values_;
};

// At start-up: the fields of s in the field registry, the field commands in the command
// registry, and the fields installed for command texts. The state outlives them.
void install_state_fields(state& s, field_registry& fields = field_registry::program(),
                          command_registry& commands = command_registry::program());

}  // namespace vkr

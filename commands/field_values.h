// Field values as command texts use them: an item suffix ("var:list[1]") picks one item
// of a list value, a compound assignment ("var:n+=1") appends an operator and a value,
// and the print and test commands read fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/command_registry.h"
#include "commands/command_text.h"
#include "commands/field_scopes.h"

namespace vkr {

// "name[n]": the name and n; a field not ending in "]" is all name, with index -1. Fails
// when the digits before "]" are not preceded by "[" or reach the start, or n does not fit
// in 32 bits. No digits give 0.
bool split_index_suffix(const std::string& field, std::string& name, std::int32_t& index);

// Bare names are qualified before use ("selected:" for a writable layer field, else
// "global:").
class field_values final : public field_access {
 public:
  explicit field_values(const field_scopes& scopes) : scopes_(scopes) {}

  // An item beyond the list is reported and fails.
  bool get_field_value(const std::string& field, std::string& value) override;
  // An item is only replaced, never added.
  bool set_field_value(const std::string& field, const std::string& value);
  // A name ending in "+", "-", "*", "/" or "%" stores the current text, the operator and
  // the value ("3" and "var:n+=1" give "3+1"): the field's setter decides what it means.
  bool assign_field(const std::string& name, const std::string& value) override;

  // Each writes "field=value" lines for the fields it can read, and answers true.
  // A field with ":" prints itself; a bare name prints in every scope that holds it.
  bool print_field(const std::string& argument, std::FILE* out = stdout) const;
  bool print_fields_in_scope(const std::string& scope, std::FILE* out = stdout) const;
  bool print_fields(std::FILE* out = stdout) const;

 private:
  const field_scopes& scopes_;
};

// "test_name,s1,s2": reports a failure when s1 and s2 differ byte by byte, and a malformed
// argument; always true, so a command file goes on.
bool test_eq(const std::string& argument);

// print_field, print_fields (plain, and with a scope) and test_eq over the fields, which
// the commands keep.
void register_field_commands(command_registry& commands, std::shared_ptr<field_values> fields);

}  // namespace vkr

// Item suffixes, compound assignments, and the field print and test commands.
#include "commands/field_values.h"

#include <limits>
#include <vector>

#include "commands/list_text.h"
#include "foundation/diagnostics.h"

namespace vkr {
namespace {

bool is_compound_operator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '%';
}

// The items of a list value, when item index is one of them; else reported.
bool list_items(const std::string& list, std::int32_t index, std::vector<std::string>& items) {
  parse_brace_list(list, items);
  if (static_cast<std::size_t>(index) < items.size()) return true;
  print_diagnostic("'%s': invalid index %d\n", list.c_str(), index);
  return false;
}

void print_line(std::FILE* out, const std::string& field, const std::string& value) {
  // Written whole: a value may hold a zero byte or a "%".
  std::fwrite(field.data(), 1, field.size(), out);
  std::fputc('=', out);
  std::fwrite(value.data(), 1, value.size(), out);
  std::fputc('\n', out);
}

}  // namespace

bool split_index_suffix(const std::string& field, std::string& name, std::int32_t& index) {
  if (field.empty() || field.back() != ']') {
    name = field;
    index = -1;
    return true;
  }
  std::size_t open = field.size() - 1;
  while (open > 0 && field[open - 1] >= '0' && field[open - 1] <= '9') --open;
  if (open == 0) return false;
  --open;
  if (field[open] != '[') return false;
  std::int64_t n = 0;
  for (std::size_t i = open + 1; i + 1 < field.size(); ++i) {
    n = n * 10 + (field[i] - '0');
    if (n > std::numeric_limits<std::int32_t>::max()) return false;
  }
  name = field.substr(0, open);
  index = static_cast<std::int32_t>(n);
  return true;
}

bool field_values::get_field_value(const std::string& field, std::string& value) {
  std::string name;
  std::int32_t index = -1;
  if (!split_index_suffix(field, name, index)) return false;
  name = scopes_.qualify_field_name(name);
  std::string whole;
  if (!scopes_.get_field(name, whole)) return false;
  if (index < 0) {
    value = std::move(whole);
    return true;
  }
  std::vector<std::string> items;
  if (!list_items(whole, index, items)) return false;
  value = std::move(items[static_cast<std::size_t>(index)]);
  return true;
}

bool field_values::set_field_value(const std::string& field, const std::string& value) {
  std::string name;
  std::int32_t index = -1;
  if (!split_index_suffix(field, name, index)) return false;
  name = scopes_.qualify_field_name(name);
  if (index < 0) return scopes_.set_field(name, value);
  std::string current;
  if (!scopes_.get_field(name, current)) {
    print_diagnostic("'%s': invalid field\n", name.c_str());
    return false;
  }
  std::vector<std::string> items;
  if (!list_items(current, index, items)) return false;
  items[static_cast<std::size_t>(index)] = value;
  return scopes_.set_field(name, format_list(items));
}

bool field_values::assign_field(const std::string& name, const std::string& value) {
  if (name.empty() || !is_compound_operator(name.back())) return set_field_value(name, value);
  const std::string field = name.substr(0, name.size() - 1);
  std::string current;
  if (!get_field_value(field, current)) return false;
  return set_field_value(field, current + name.back() + value);
}

bool field_values::print_field(const std::string& argument, std::FILE* out) const {
  std::string value;
  if (argument.find(':') != std::string::npos) {
    if (scopes_.get_field(argument, value)) print_line(out, argument, value);
    return true;
  }
  for (const auto& scope : scopes_.scopes()) {
    const std::string field = scope + ":" + argument;
    if (scopes_.get_field(field, value)) print_line(out, field, value);
  }
  return true;
}

bool field_values::print_fields_in_scope(const std::string& scope, std::FILE* out) const {
  std::string value;
  for (const auto& name : scopes_.field_names(scope)) {
    const std::string field = scope + ":" + name;
    if (scopes_.get_field(field, value)) print_line(out, field, value);
  }
  return true;
}

bool field_values::print_fields(std::FILE* out) const {
  for (const auto& scope : scopes_.scopes()) print_fields_in_scope(scope, out);
  return true;
}

bool test_eq(const std::string& argument) {
  std::vector<std::string> items;
  parse_brace_list(argument, items);
  if (items.size() != 3) {
    print_diagnostic("'%s': invalid argument for --test_eq\n", argument.c_str());
  } else if (items[1] != items[2]) {
    print_diagnostic("Test '%s' failed: '%s' != '%s'\n", items[0].c_str(), items[1].c_str(),
                     items[2].c_str());
  }
  return true;
}

void register_field_commands(command_registry& commands, std::shared_ptr<field_values> fields) {
  commands.register_argument_command(
      "print_field", [fields](const std::string& a) { return fields->print_field(a); },
      "Prints the value of 'field'", "field");
  commands.register_command(
      "print_fields", [fields] { fields->print_fields(); }, "Prints the values of all fields");
  commands.register_argument_command(
      "print_fields", [fields](const std::string& a) { return fields->print_fields_in_scope(a); },
      "Prints the values of all fields in the specified scope", "{global,env,var,selected}");
  commands.register_argument_command("test_eq", test_eq,
                                     "Tests whether two strings are equal and outputs an error "
                                     "message if not",
                                     "test_name,s1,s2");
}

}  // namespace vkr

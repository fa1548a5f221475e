// Command texts as the command line, command files, forwarded command lines and key
// bindings give them: "--name", "--name=argument" or "--field=value", with field
// references "%{field}" expanded first. Every dispatcher here catches what an action
// throws, reports it and goes on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/command_registry.h"

namespace vkr {

// What command texts need of the fields: references read them, and a "name=value" text
// that no argument command takes assigns one. The field layer over the player state
// fills it; until it is installed no field exists.
class field_access {
 public:
  virtual ~field_access() = default;
  virtual bool get_field_value(const std::string& field, std::string& value) = 0;
  // The name may end in a compound operator ("var:n+"). False when nothing was assigned
  // and nothing was reported.
  virtual bool assign_field(const std::string& name, const std::string& value) = 0;
};

// Installs the program's fields at start-up; null: none.
void install_field_access(std::shared_ptr<field_access> fields);
field_access& installed_field_access();

// Runs one argument: a leading "--" is dropped, then the registry runs it, else it is a
// field assignment, else "Invalid option" is reported with the text as given. Raises the
// verbosity for its duration, so its reports print.
void execute_argument(const std::string& text,
                      const command_registry& commands = command_registry::program(),
                      field_access& fields = installed_field_access());

// Replaces each "%{field}" by the field's value (references inside the braces first); a
// run of 2k "%" before "{" gives k "%" and no reference, 2k+1 gives k and a reference;
// "%" before anything else stays. Unknown fields and a missing "}" are reported.
std::string expand_field_references(std::string_view text,
                                    field_access& fields = installed_field_access());

// A key binding's or a menu's text: expanded, then run as an argument.
void run_command_text(const std::string& text,
                      const command_registry& commands = command_registry::program(),
                      field_access& fields = installed_field_access());

// Runs a command by name for menus and panels, as execute_command does; an exception of
// its action is reported and answers false.
bool dispatch_command(const std::string& text,
                      const command_registry& commands = command_registry::program());

}  // namespace vkr

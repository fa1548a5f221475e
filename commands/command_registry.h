// The registry of named commands: everything a user can trigger is a command run by its
// name, from menus, keys, command lines and command files. It also holds the key bindings.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/key_names.h"

namespace vkr {

struct command_info {
  std::function<void()> action;
  // Whether menus show the command available; running by name does not ask.
  std::function<bool()> enabled;
  // Empty for a command that is not a toggle.
  std::function<bool()> checked;
  std::function<std::u16string()> caption;
  std::string help;

  // Each replaces one member and returns the entry, so that the calls chain on
  // the result of register_command.
  command_info& set_enabled(std::function<bool()> predicate);
  command_info& set_checked(std::function<bool()> predicate);
  command_info& set_text(std::function<std::u16string()> caption_getter);
};

// A command that takes the text after "=" as its argument ("print_field=env:HOME").
struct argument_command {
  // True when the argument was accepted.
  std::function<bool(const std::string& argument)> action;
  std::string help;
  std::string argument;  // the argument's form for the listing, such as "{0,1}"
};

// Looks up interface texts by key; the registry shows command names through it.
using text_translator = std::function<std::u16string(std::string_view key)>;

// Names are case-sensitive and ordered byte by byte; nothing is ever removed. Used by
// the interface thread only.
class command_registry {
 public:
  // Without a translator, captions come from the program's string table.
  explicit command_registry(text_translator translator = {});

  // The program's one registry.
  static command_registry& program();

  // Registering a name again replaces the whole entry: the earlier predicates and
  // caption getter are gone with the earlier action.
  command_info& register_command(const std::string& name, std::function<void()> action,
                                 std::string help);
  void register_argument_command(const std::string& name,
                                 std::function<bool(const std::string&)> action, std::string help,
                                 std::string argument_description);

  // False, false, false and the translated name for a name that is not registered.
  bool is_command_enabled(const std::string& name) const;
  bool is_command_checked(const std::string& name) const;
  bool is_command_checkable(const std::string& name) const;
  std::u16string command_text(const std::string& name) const;

  // (name, help) in name order; for argument commands the name is followed by "=" and
  // the argument's form.
  std::vector<std::pair<std::string, std::string>> list_commands() const;
  std::vector<std::pair<std::string, std::string>> list_argument_commands() const;

  // A text holding "=" runs the argument command named before the first "=" with the
  // rest as argument, and answers its result; no plain command is looked at then. Any
  // other text runs the plain command of that name and answers true. False when no
  // command of the name exists. The enabled predicate is not asked; exceptions of the
  // action reach the caller.
  bool execute_command(const std::string& text) const;

  // Binds the key of the shortcut text (parse_shortcut) to the command texts, replacing
  // its earlier list; a text that does not parse binds nothing. The texts are not looked up.
  void bind_key(std::string_view shortcut, std::vector<std::string> texts);
  // Copies the key's list (possibly empty) and answers true when the key is bound.
  bool commands_for_key(key_code key, std::vector<std::string>& texts) const;
  bool is_key_bound(key_code key) const;
  // A key bound to this text alone: the one the latest such binding named while it still
  // holds, else the lowest; 0 when there is none.
  key_code command_shortcut(const std::string& name) const;

 private:
  text_translator translate_;
  std::map<key_code, std::vector<std::string>> key_bindings_;
  // The key of the latest binding of each text alone; the key may have been rebound since.
  std::map<std::string, key_code> command_keys_;
  std::map<std::string, command_info> commands_;
  std::map<std::string, argument_command> argument_commands_;
};

}  // namespace vkr

// Command registration, lookup by name and the two key-binding maps.
#include "commands/command_registry.h"

#include "foundation/string_table.h"

namespace vkr {

// An empty predicate makes is_command_enabled answer false, unlike the default from
// register_command, which answers true.
command_info& command_info::set_enabled(std::function<bool()> predicate) {
  enabled = std::move(predicate);
  return *this;
}

command_info& command_info::set_checked(std::function<bool()> predicate) {
  checked = std::move(predicate);
  return *this;
}

command_info& command_info::set_text(std::function<std::u16string()> caption_getter) {
  caption = std::move(caption_getter);
  return *this;
}

command_registry::command_registry(text_translator translator) : translate_(std::move(translator)) {
  // An empty std::function throws when called, and command_text calls translate_ without a test,
  // so a usable one must be in place from here on.
  if (!translate_) translate_ = ::translate;
}

command_registry& command_registry::program() {
  // Constructed on the first call, then shared by later callers until the program ends.
  static command_registry registry;
  return registry;
}

command_info& command_registry::register_command(const std::string& name,
                                                 std::function<void()> action, std::string help) {
  command_info info;
  info.action = std::move(action);
  info.enabled = [] { return true; };
  // Evaluated at each call, so that captions follow the string table as loaded then.
  info.caption = [translate = translate_, name] { return translate(name); };
  info.help = std::move(help);
  // Finds or creates the entry, then overwrites it whole, which leaves checked empty and the
  // command no toggle. Map nodes do not move and none is erased, so the returned reference stays
  // valid while further commands are registered.
  command_info& entry = commands_[name];
  entry = std::move(info);
  return entry;
}

void command_registry::register_argument_command(const std::string& name,
                                                 std::function<bool(const std::string&)> action,
                                                 std::string help,
                                                 std::string argument_description) {
  argument_commands_[name] = {std::move(action), std::move(help), std::move(argument_description)};
}

bool command_registry::is_command_enabled(const std::string& name) const {
  const auto it = commands_.find(name);
  return it != commands_.end() && it->second.enabled && it->second.enabled();
}

bool command_registry::is_command_checked(const std::string& name) const {
  const auto it = commands_.find(name);
  return it != commands_.end() && it->second.checked && it->second.checked();
}

bool command_registry::is_command_checkable(const std::string& name) const {
  const auto it = commands_.find(name);
  // Tests that a predicate is present without running it.
  return it != commands_.end() && it->second.checked;
}

std::u16string command_registry::command_text(const std::string& name) const {
  const auto it = commands_.find(name);
  if (it == commands_.end() || !it->second.caption) return translate_(name);
  return it->second.caption();
}

std::vector<std::pair<std::string, std::string>> command_registry::list_commands() const {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [name, info] : commands_) list.emplace_back(name, info.help);
  return list;
}

std::vector<std::pair<std::string, std::string>> command_registry::list_argument_commands() const {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [name, command] : argument_commands_) {
    // The equals sign is added here and is not part of the stored description: "zoom" with "{0,1}"
    // is listed as "zoom={0,1}".
    list.emplace_back(name + "=" + command.argument, command.help);
  }
  return list;
}

bool command_registry::execute_command(const std::string& text) const {
  const auto equals = text.find('=');
  if (equals != std::string::npos) {
    const auto it = argument_commands_.find(text.substr(0, equals));
    if (it == argument_commands_.end() || !it->second.action) return false;
    // A copy, so that an action that registers its own name again does not end itself.
    const auto action = it->second.action;
    return action(text.substr(equals + 1));
  }
  const auto it = commands_.find(text);
  if (it == commands_.end()) return false;
  // Copied for the same reason as above. A plain command with an empty action still answers true,
  // whereas an argument command without one answers false.
  if (const auto action = it->second.action) action();
  return true;
}

void command_registry::bind_key(std::string_view shortcut, std::vector<std::string> texts) {
  const key_code key = parse_shortcut(shortcut);
  if (key == 0) return;
  // Must come before the move below, which takes the texts away. A list of several texts leaves
  // older records alone, so a record can be out of date and command_shortcut checks it before use.
  if (texts.size() == 1) command_keys_[texts.front()] = key;
  key_bindings_[key] = std::move(texts);
}

bool command_registry::commands_for_key(key_code key, std::vector<std::string>& texts) const {
  const auto it = key_bindings_.find(key);
  if (it == key_bindings_.end()) return false;
  // Reached for bound keys alone, so the caller's list keeps its contents when the answer is
  // false.
  texts = it->second;
  return true;
}

bool command_registry::is_key_bound(key_code key) const { return key_bindings_.count(key) != 0; }

key_code command_registry::command_shortcut(const std::string& name) const {
  const auto alone = [&name](const std::vector<std::string>& texts) {
    return texts.size() == 1 && texts.front() == name;
  };
  // The recorded key is tried first, since the walk below would prefer a lower key over the latest
  // one. It counts only if its list is still this single text.
  const auto recorded = command_keys_.find(name);
  if (recorded != command_keys_.end()) {
    const auto it = key_bindings_.find(recorded->second);
    if (it != key_bindings_.end() && alone(it->second)) return it->first;
  }
  // The map is in ascending key order, so the first match is the lowest key.
  for (const auto& [key, texts] : key_bindings_) {
    if (alone(texts)) return key;
  }
  return 0;
}

}  // namespace vkr

// Building and showing the strip's right-click menus.
#include "timeline/action_menu.h"

#include "commands/key_names.h"

namespace vkr::timeline {

// Files each item under one rising id in two places, the menu that is displayed and the map of
// functions, so the id the tracker returns leads straight to the function to run. Every item
// passes through add, which reads the radio state at that moment; separators take no id.
void action_menu::add(std::u16string caption, std::function<void()> action, bool enabled,
                      bool marked) {
  const int id = next_id_++;
  menu_.append_item(id, std::move(caption), enabled);
  if (marked || radio_) set_menu_item_check(menu_, id, marked, radio_);
  actions_.emplace(id, std::move(action));
}

void action_menu::add_item(std::u16string caption, std::function<void()> action, bool enabled) {
  add(std::move(caption), std::move(action), enabled, false);
}

void action_menu::add_check_item(std::u16string caption, std::function<void()> action, bool marked,
                                 bool enabled) {
  add(std::move(caption), std::move(action), enabled, marked);
}

void action_menu::add_command(const std::string& name, const vkr::command_registry& commands) {
  if (name.empty() || name == "-") return add_separator();
  std::u16string caption = commands.command_text(name);
  if (const key_code key = commands.command_shortcut(name))
    caption += u"\t" + shortcut_display_name_wide(key);
  // A command that is not checkable is never asked for its check state.
  const bool marked = commands.is_command_checkable(name) && commands.is_command_checked(name);
  // The name is copied but the registry is held by reference, so it must outlive the menu.
  add(
      std::move(caption), [&commands, name] { commands.execute_command(name); },
      commands.is_command_enabled(name), marked);
}

void action_menu::show() {
  using namespace vkr::menu_flags;
  // An id that is not in the map runs nothing.
  choose(track_menu_at_cursor(menu_, right_button | no_notify));
}

bool action_menu::choose(int id) {
  const auto it = actions_.find(id);
  if (it == actions_.end()) return false;
  // The item may rebuild what owns the menu; run a copy.
  const auto action = it->second;
  if (action) action();
  return true;
}

}  // namespace vkr::timeline

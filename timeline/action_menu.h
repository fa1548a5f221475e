// A right-click menu built afresh for one click: each item keeps the function it runs, and the
// menu is shown at the pointer through the program's menu tracker.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "commands/command_registry.h"
#include "commands/menu.h"

namespace vkr::timeline {

class action_menu {
 public:
  static constexpr int first_id = 27000;

  void add_item(std::u16string caption, std::function<void()> action, bool enabled = true);
  // A check mark while marked; a bullet between begin_radio_items and end_radio_items.
  void add_check_item(std::u16string caption, std::function<void()> action, bool marked,
                      bool enabled = true);
  void add_separator() { menu_.append_separator(); }
  void begin_radio_items() { radio_ = true; }
  void end_radio_items() { radio_ = false; }
  // A registered command with its caption, shortcut, enabled state and check mark; "-" or
  // an empty name is a separator, and a name no command carries is a greyed item.
  void add_command(const std::string& name,
                   const vkr::command_registry& commands = vkr::command_registry::program());

  // Shows the menu at the pointer, either button choosing, and runs the chosen item.
  void show();
  // Runs the item of the id; false for an id the menu does not hold.
  bool choose(int id);

  const vkr::menu& items() const { return menu_; }

 private:
  void add(std::u16string caption, std::function<void()> action, bool enabled, bool marked);

  vkr::menu menu_;
  std::map<int, std::function<void()>> actions_;
  int next_id_ = first_id;
  bool radio_ = false;
};

}  // namespace vkr::timeline

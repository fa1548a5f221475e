// The context menus that panels build at run time: items bound to callables instead of fixed
// command ids, shown at the mouse cursor, the chosen item's callable run once the menu closed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "commands/key_names.h"
#include "commands/menu.h"

namespace vkr {

class command_registry;

// Copies share one menu. UI thread only.
class popup_menu {
 public:
  // Alignment bits of show.
  static constexpr unsigned align_right = 2;
  static constexpr unsigned align_bottom = 8;
  static constexpr int first_id = 27000;

  // Commands added by name come from the registry; the program's one without it.
  popup_menu();
  explicit popup_menu(const command_registry& commands);

  // The shortcut's display text follows the caption after a tab; key 0 shows none.
  void add_item(std::u16string caption, key_code key, std::function<void()> action,
                bool enabled = true);
  // Note the order: checked before enabled.
  void add_check_item(std::u16string caption, key_code key, std::function<void()> action,
                      bool checked, bool enabled = true);
  // A registered command by name, with its caption, shortcut, enabled and checked states as
  // they are now; "" and "-" add a separator.
  void add_command(const std::string& name);
  void add_separator();
  // Between these, items added as checked show a bullet instead of a check mark.
  void begin_radio_items();
  void end_radio_items();

  // Shows the menu at the cursor and runs the chosen item's action; a dismissed menu runs
  // nothing. The menu stays as it is and can be shown again. Answers the chosen id, 0 for
  // none.
  int show(unsigned alignment = 0, bool right_button = true);

  const menu& model() const;
  // The id the next item receives.
  int next_id() const;

 private:
  struct impl;
  std::shared_ptr<impl> impl_;
};

}  // namespace vkr

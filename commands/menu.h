// Menus as models: the menu bar and the popup menus are lists of items with their command
// ids, captions, check marks and submenus, built and refreshed here and shown by the
// interface toolkit through the tracker that start-up installs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vkr {

class menu;
using menu_ptr = std::shared_ptr<menu>;

struct menu_item {
  enum class kind { text, separator, submenu };
  kind type = kind::text;
  // The command id a text item answers when chosen; 0 for separators and submenus.
  int id = 0;
  // "&" marks the next character as the mnemonic ("&&" is a plain "&"); a tab separates
  // the caption from the shortcut shown right-aligned.
  std::u16string text;
  bool enabled = true;
  bool checked = false;
  // A checked item shows a bullet instead of a check mark.
  bool radio = false;
  menu_ptr submenu;
};

class menu {
 public:
  void append_item(int id, std::u16string text, bool enabled = true);
  void append_separator();
  void append_submenu(menu_ptr submenu, std::u16string text);
  // Deletes every item.
  void clear() { items_.clear(); }

  std::size_t size() const { return items_.size(); }
  const std::vector<menu_item>& items() const { return items_; }
  // The id of the item at the position: 0 for a separator, -1 for a submenu and for a
  // position past the end.
  int item_id(std::size_t position) const;

  // The text item of the command id, in this menu or else in its submenus (depth first);
  // null when there is none.
  menu_item* find(int id);
  // False when no item has the id.
  bool set_text(int id, std::u16string text);
  bool set_enabled(int id, bool enabled);
  bool set_enabled_at(std::size_t position, bool enabled);

 private:
  menu_item* find(int id, int depth);
  std::vector<menu_item> items_;
};

// Sets or clears the check mark of the item of the command id and gives it the bullet
// (radio) or the plain check style; the caption stays. Nothing for an unknown id.
void set_menu_item_check(menu& m, int id, bool checked, bool radio);

// How a popup is shown.
namespace menu_flags {
// The right button chooses items too.
inline constexpr unsigned right_button = 1;
// The menu's right edge, not its left, lies at the point.
inline constexpr unsigned right_align = 2;
// The menu's bottom edge, not its top, lies at the point.
inline constexpr unsigned bottom_align = 4;
// The owner is not asked to bring the menu and its submenus up to date as they open.
inline constexpr unsigned no_notify = 8;
}  // namespace menu_flags

// Shows the popup at the mouse cursor over the main window and returns the chosen item's
// command id, 0 when the menu was dismissed. Runs the program's loop meanwhile.
using menu_tracker = std::function<int(menu& popup, unsigned flags)>;
void set_menu_tracker(menu_tracker tracker);
// 0 at once while no tracker is installed (no window).
int track_menu_at_cursor(menu& popup, unsigned flags);

}  // namespace vkr

// The menu model and the hook through which menus are shown.
#include "commands/menu.h"

#include <utility>

namespace vkr {
namespace {

// A menu could be entered into its own submenus; lookups stop this deep.
constexpr int max_depth = 16;

// A static inside the function is constructed at the first call, so a tracker can be installed
// even while other static objects are being set up. It starts out empty.
menu_tracker& tracker() {
  static menu_tracker t;
  return t;
}

}  // namespace

void menu::append_item(int id, std::u16string text, bool enabled) {
  menu_item item;
  item.id = id;
  item.text = std::move(text);
  item.enabled = enabled;
  items_.push_back(std::move(item));
}

void menu::append_separator() {
  menu_item item;
  item.type = menu_item::kind::separator;
  items_.push_back(std::move(item));
}

// The menu is shared, not copied: whoever keeps the pointer can clear and refill it later and the
// parent shows the new items.
void menu::append_submenu(menu_ptr submenu, std::u16string text) {
  menu_item item;
  item.type = menu_item::kind::submenu;
  item.text = std::move(text);
  item.submenu = std::move(submenu);
  items_.push_back(std::move(item));
}

int menu::item_id(std::size_t position) const {
  if (position >= items_.size()) return -1;
  const menu_item& item = items_[position];
  switch (item.type) {
    case menu_item::kind::text:
      return item.id;
    case menu_item::kind::separator:
      return 0;
    case menu_item::kind::submenu:
      break;
  }
  return -1;
}

menu_item* menu::find(int id) { return find(id, 0); }

// This menu's own items are searched before any submenu, so an id present in both answers here.
// The pointer returned goes stale when items are added to or cleared from the menu that holds it.
menu_item* menu::find(int id, int depth) {
  for (menu_item& item : items_)
    if (item.type == menu_item::kind::text && item.id == id) return &item;
  // Tested after the own items, so a menu at depth 16 is still searched but its submenus are not.
  if (depth >= max_depth) return nullptr;
  for (menu_item& item : items_)
    if (item.type == menu_item::kind::submenu && item.submenu)
      if (menu_item* found = item.submenu->find(id, depth + 1)) return found;
  return nullptr;
}

// Replaces the whole text, including a shortcut after the tab.
bool menu::set_text(int id, std::u16string text) {
  menu_item* item = find(id);
  if (item) item->text = std::move(text);
  return item != nullptr;
}

bool menu::set_enabled(int id, bool enabled) {
  menu_item* item = find(id);
  if (item) item->enabled = enabled;
  return item != nullptr;
}

// Going by position also reaches submenus and separators, which have no id to be found by.
bool menu::set_enabled_at(std::size_t position, bool enabled) {
  if (position >= items_.size()) return false;
  items_[position].enabled = enabled;
  return true;
}

void set_menu_item_check(menu& m, int id, bool checked, bool radio) {
  if (menu_item* item = m.find(id)) {
    item->checked = checked;
    item->radio = radio;
  }
}

// An empty function uninstalls the tracker.
void set_menu_tracker(menu_tracker t) { tracker() = std::move(t); }

int track_menu_at_cursor(menu& popup, unsigned flags) {
  // A copy: the tracker may be replaced while its menu is open.
  const menu_tracker t = tracker();
  return t ? t(popup, flags) : 0;
}

}  // namespace vkr

// Popup menus whose items run callables.
#include "commands/popup_menu.h"

#include <utility>

#include "commands/command_registry.h"

namespace vkr {

// What the copies of a popup_menu share: items holds what is shown, actions what runs, and the id
// joins the two.
struct popup_menu::impl {
  explicit impl(const command_registry& c) : commands(c) {}

  void add_item(std::u16string caption, key_code key, std::function<void()> action, bool enabled,
                bool checked) {
    const std::u16string shortcut = shortcut_display_name_wide(key);
    if (!shortcut.empty()) caption += u'\t' + shortcut;
    // Taken for items but not for separators, and not given out again, so a later item cannot
    // replace an earlier one's action.
    const int id = next_id++;
    items.append_item(id, std::move(caption), enabled);
    // Needs the item appended already, since it is addressed by id. The radio flag is read now, so
    // begin_radio_items affects the items added after it and leaves earlier ones alone.
    if (checked) set_menu_item_check(items, id, true, radio);
    actions[id] = std::move(action);
  }

  // A reference: the registry has to live as long as commands are added by name or their items can
  // be chosen.
  const command_registry& commands;
  menu items;
  bool radio = false;
  int next_id = first_id;
  std::map<int, std::function<void()>> actions;
};

popup_menu::popup_menu() : popup_menu(command_registry::program()) {}

popup_menu::popup_menu(const command_registry& commands)
    : impl_(std::make_shared<impl>(commands)) {}

void popup_menu::add_item(std::u16string caption, key_code key, std::function<void()> action,
                          bool enabled) {
  impl_->add_item(std::move(caption), key, std::move(action), enabled, false);
}

void popup_menu::add_check_item(std::u16string caption, key_code key, std::function<void()> action,
                                bool checked, bool enabled) {
  impl_->add_item(std::move(caption), key, std::move(action), enabled, checked);
}

void popup_menu::add_command(const std::string& name) {
  if (name.empty() || name == "-") {
    add_separator();
    return;
  }
  const command_registry& c = impl_->commands;
  const bool checked = c.is_command_checkable(name) && c.is_command_checked(name);
  // The action keeps the registry's address and a copy of the name, not the impl: a shared_ptr to
  // the impl stored in its own actions would keep it alive for good.
  const command_registry* registry = &c;
  impl_->add_item(
      c.command_text(name), c.command_shortcut(name),
      [registry, name] { registry->execute_command(name); }, c.is_command_enabled(name), checked);
}

void popup_menu::add_separator() { impl_->items.append_separator(); }

void popup_menu::begin_radio_items() { impl_->radio = true; }

void popup_menu::end_radio_items() { impl_->radio = false; }

int popup_menu::show(unsigned alignment, bool right_button) {
  unsigned flags = menu_flags::no_notify;
  if (alignment & align_right) flags |= menu_flags::right_align;
  if (alignment & align_bottom) flags |= menu_flags::bottom_align;
  if (right_button) flags |= menu_flags::right_button;
  // Held across the action, which may drop the caller's copy.
  const std::shared_ptr<impl> keep = impl_;
  const int id = track_menu_at_cursor(keep->items, flags);
  const menu_item* item = id != 0 ? keep->items.find(id) : nullptr;
  // A greyed item cannot be chosen, whatever the presenter answers.
  if (!item || !item->enabled) return 0;
  // A std::map iterator stays valid when elements are inserted, so the action may add items to
  // this same menu while it runs.
  const auto found = keep->actions.find(id);
  if (found == keep->actions.end()) return 0;
  // An empty callable is skipped, as calling it would throw std::bad_function_call; the id is
  // answered all the same.
  if (found->second) found->second();
  return id;
}

const menu& popup_menu::model() const { return impl_->items; }

int popup_menu::next_id() const { return impl_->next_id; }

}  // namespace vkr

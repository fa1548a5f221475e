// The installed menu presenter, colour dialog and modifier source.
#include "shell/ui/control_services.h"

#include "platform/dialogs.h"
#include "platform/window.h"

namespace ui {

namespace {

// Keeps three process-wide hooks and routes the controls' requests through them, so a control
// never names the presenter, dialog or key source it ends up using. A control fills a
// control_menu; show hands the entries to the presenter and maps the id that comes back to the
// stored function. Without a presenter or a dialog the request ends as a dismissal, while a
// missing modifier source falls back to the platform's keyboard state.
std::shared_ptr<menu_presenter> presenter;
color_dialog dialog;
std::function<unsigned()> modifier_source;

}  // namespace

void install_menu_presenter(std::shared_ptr<menu_presenter> p) { presenter = std::move(p); }

void control_menu::add_item(std::u16string caption, std::function<void()> action, bool enabled) {
  // The function goes in first, so the size read next is already this item's id: the first item
  // gets id 1 and its function sits at index 0.
  actions_.push_back(std::move(action));
  entries_.push_back({static_cast<int>(actions_.size()), std::move(caption), enabled});
}

void control_menu::add_check_item(std::u16string caption, std::function<void()> action,
                                  bool checked, bool enabled) {
  actions_.push_back(std::move(action));
  entries_.push_back(
      {static_cast<int>(actions_.size()), std::move(caption), enabled, checked, radio_});
}

// A separator keeps id 0 and adds no function, so item, separator, item are numbered 1, 0, 2 and
// id - 1 still finds the function.
void control_menu::add_separator() { entries_.push_back({}); }

void control_menu::show(bool right_button) {
  // A copy: the presenter may outlive a replacement installed while it shows.
  const auto shown = presenter;
  if (!shown) return;
  const int id = shown->show(entries_, right_button);
  if (id < 1 || id > static_cast<int>(actions_.size())) return;
  for (const auto& e : entries_)
    if (e.id == id && !e.enabled) return;
  // The function may destroy the control that owns this menu; run a copy.
  const auto action = actions_[static_cast<std::size_t>(id - 1)];
  if (action) action();
}

void install_color_dialog(color_dialog d) { dialog = std::move(d); }

color_dialog desktop_color_dialog() {
  return [](lib::color& color) {
    // The platform's struct takes no alpha, and a cancelled dialog returns before anything is
    // written back.
    vkr::platform::dialog_color chosen{color.r, color.g, color.b};
    if (!vkr::platform::choose_color(chosen)) return false;
    color.r = chosen.red;
    color.g = chosen.green;
    color.b = chosen.blue;
    return true;
  };
}

bool choose_color(lib::color& color) {
  // The copy keeps the callable alive if another dialog is installed while this one runs.
  const auto shown = dialog;
  return shown && shown(color);
}

bool is_modifier_down(int which) {
  const unsigned bits = modifier_source ? modifier_source() : vkr::platform::modifier_state();
  switch (which) {
    case 0:
      return (bits & vkr::platform::mod_shift) != 0;
    case 1:
      return (bits & vkr::platform::mod_ctrl) != 0;
    case 2:
      return (bits & vkr::platform::mod_alt) != 0;
    case 4:
      return (bits & vkr::platform::mod_caps) != 0;
    default:
      return false;
  }
}

void install_modifier_source(std::function<unsigned()> source) {
  modifier_source = std::move(source);
}

}  // namespace ui

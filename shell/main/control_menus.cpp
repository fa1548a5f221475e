// The controls' menu entries become a popup menu model for the drawn menus. Kept apart from
// the drawn menus' header, whose presenter class shares its name with the controls' one.
#include "shell/main/control_menus.h"

#include <memory>
#include <utility>

#include "shell/ui/control_services.h"

namespace vkr::app {

namespace {

class control_menu_presenter final : public ui::menu_presenter {
 public:
  explicit control_menu_presenter(popup_tracker track) : track_(std::move(track)) {}
  int show(const std::vector<ui::menu_entry>& entries, bool right_button) override {
    vkr::menu popup;
    for (const auto& e : entries) {
      if (e.separator()) {
        popup.append_separator();
        continue;
      }
      popup.append_item(e.id, e.caption, e.enabled);
      if (e.checked) set_menu_item_check(popup, e.id, true, e.radio);
    }
    return track_(popup, right_button ? menu_flags::right_button : 0u);
  }

 private:
  popup_tracker track_;
};

}  // namespace

void install_control_services(popup_tracker track) {
  if (!track) {
    ui::install_menu_presenter(nullptr);
    ui::install_color_dialog({});
    return;
  }
  ui::install_menu_presenter(std::make_shared<control_menu_presenter>(std::move(track)));
  ui::install_color_dialog(ui::desktop_color_dialog());
}

}  // namespace vkr::app

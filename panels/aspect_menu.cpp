// The pixel-aspect menu.
#include "panels/aspect_menu.h"

#include <cmath>
#include <cstdio>

#include "foundation/format.h"
#include "foundation/string_table.h"
#include "foundation/text.h"

namespace panel {

// Offers the presets as check items that write through the aspect reference, then, for a positive
// width and height, an item that edits the state's table of default aspects.
void build_aspect_menu(ui::control_menu& menu, double& aspect, std::int32_t width,
                       std::int32_t height, vkr::state& s) {
  for (const double preset : aspect_presets) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "%.3f", preset);
    // The tolerance allows for rounded presets; they lie more than 0.01 apart, so at most one is
    // ticked.
    menu.add_check_item(
        utf8_to_utf16(caption), [&aspect, preset] { aspect = preset; },
        std::abs(aspect - preset) < 0.001);
  }
  if (width <= 0 || height <= 0) return;
  menu.add_separator();
  const double current = aspect;
  menu.add_item(lib::format(translate("pvm_set_default_aspect"), current, width, height),
                [&s, current, width, height] {
                  const vkr::state::size_key key{width, height};
                  // An aspect of 1.0 is stored as no entry at all, and so is one of 0 or less.
                  if (current == 1.0 || current <= 0)
                    s.default_aspects().erase(key);
                  else
                    s.default_aspects()[key] = current;
                });
}

void show_aspect_menu(double& aspect, std::int32_t width, std::int32_t height, vkr::state& s) {
  ui::control_menu menu;
  build_aspect_menu(menu, aspect, width, height, s);
  menu.show(true);
}

}  // namespace panel

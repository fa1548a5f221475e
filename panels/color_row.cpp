// The colour row of the tabs.
#include "panels/color_row.h"

#include <memory>

#include "shell/ui/color_field.h"

namespace panel {

// Gives the numeric field and the swatch the same predicate, getter and setter, so they agree
// through the bound colour and need no link to each other.
void add_color_row(ui_group& tab, int y, const std::function<bool()>& active,
                   const std::function<lib::color()>& getter,
                   const std::function<void(lib::color)>& setter) {
  tab.add(std::make_shared<ui_color_field>(ui::point{-8, y}, active, getter, setter));
  tab.add(std::make_shared<ui_color_spot>(ui::point{46, y}, active, getter, setter));
}

}  // namespace panel

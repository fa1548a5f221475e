// A colour row of a tab: the numeric colour field and the swatch side by side, both bound to
// one colour getter and setter.
#pragma once

#include <functional>

#include "foundation/color.h"
#include "shell/ui/group.h"

namespace panel {

// The field is centred at (-8, y) and the swatch at (46, y) of the tab.
void add_color_row(ui_group& tab, int y, const std::function<bool()>& active,
                   const std::function<lib::color()>& getter,
                   const std::function<void(lib::color)>& setter);

}  // namespace panel

// Small helpers of the main window that several parts share: its title from a UTF-16 text
// and the colour dialog on a lib::color. Menus are shown by show_menu_at_cursor
// (menu_presenter.h); windows are centred by platform::centre_window.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/color.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace ui {

void set_window_text(vkr::platform::window& w, std::u16string_view text);

// Shows a colour dialog on the red, green and blue of a colour.
using color_dialog = std::function<bool(vkr::platform::dialog_color& color)>;

// The colour dialog (by default the desktop's, owned by the main window, which keeps its
// custom colours for the run) starting on the colour's red, green and blue. On
// confirmation they are replaced and the alpha byte stays; on cancel nothing changes.
bool run_color_dialog(lib::color& color, const color_dialog& dialog = {});

}  // namespace ui

// The main window's title and colour dialog helpers.
#include "shell/ui/window_helpers.h"

#include "foundation/text.h"

namespace ui {

void set_window_text(vkr::platform::window& w, std::u16string_view text) {
  w.set_title(utf16_to_utf8(text));
}

bool run_color_dialog(lib::color& color, const color_dialog& dialog) {
  vkr::platform::dialog_color c{color.r, color.g, color.b};
  // An empty std::function tests false, which is how the default argument selects the desktop's
  // dialog. Either one edits the copy c, so color stays untouched until confirmation.
  const bool confirmed = dialog ? dialog(c) : vkr::platform::choose_color(c);
  if (!confirmed) return false;
  color.r = c.red;
  color.g = c.green;
  color.b = c.blue;
  return true;
}

}  // namespace ui

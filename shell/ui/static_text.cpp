// The static caption.
#include "shell/ui/static_text.h"

#include "color/text_render.h"
#include "foundation/string_table.h"
#include "shell/ui/drawing.h"

// Keeps the string-table key instead of the text, so each paint translates it afresh and asks the
// enabled function again; that function must be set, since calling an empty one throws.
ui_static_text::ui_static_text(ui::point position, std::string key, std::function<bool()> enabled)
    : position_(position), key_(std::move(key)), enabled_(std::move(enabled)) {}

void ui_static_text::paint(img::image& canvas, ui::point origin) {
  constexpr lib::color none{0, 0, 0, 0};
  text::draw_styled_text(translate(key_), 0, "panel.text", canvas,
                         {origin.x + position_.x, origin.y + position_.y},
                         enabled_() ? ui::palette::caption : ui::palette::dim, 1, 1, none, none);
}

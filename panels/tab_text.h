// The text tab: the selected text layer's text, alignment, font, colours, outline, shadow and
// background box, and making its attributes the defaults of new text layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/color.h"
#include "shell/ui/group.h"
#include "state/state.h"

namespace panel {

// Exactly one layer is selected and it is a text layer.
bool is_text_layer_selected(const vkr::state& s);

// The outline and the shadow keep their on/off state in their colour's alpha, the background
// its opacity.
inline constexpr std::uint8_t outline_on_alpha = 255;
inline constexpr std::uint8_t shadow_on_alpha = 128;
// The background's opacity in percent, and the alpha a percentage stores: half away from zero,
// clamped to 0..255.
double back_opacity_percent(std::uint8_t alpha);
std::uint8_t back_opacity_alpha(double percent);

// "Edit Text" on the text of the layer at the index; false, with nothing changed, when the
// index names no text layer or the user cancels. The text comes back with bare line feeds.
bool edit_layer_text(vkr::state& s, std::size_t layer_index);
// The same for the selected layer.
bool edit_text_layer(vkr::state& s);
// The font chooser on the selected layer's face, size, bold and italic; a face that is not
// installed starts the chooser on the face that stands in for it. False when cancelled.
bool choose_text_font(vkr::state& s);
// The selected layer's text attributes become the state's defaults for new text layers.
void save_text_attr_as_default(vkr::state& s);
// The text field's right-click menu.
void text_tab_menu(vkr::state& s);

class pp_tab_text final : public ui_group {
 public:
  pp_tab_text(vkr::state& s, int height);
};

}  // namespace panel

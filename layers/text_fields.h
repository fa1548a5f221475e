// The field expansion of text layers: the player's command layer fills in the fields in
// braces; until it installs its expander a text is shown as it is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class layer_state;

// The text with its fields expanded for composition time t.
using text_field_expander =
    std::function<std::u16string(std::u16string_view text, const layer_state& state, double t)>;

// Installs the expander (empty: none). Called on the UI thread before layers are drawn.
void set_text_field_expander(text_field_expander expander);

// The installed expander's answer, or the text unchanged without one.
std::u16string expand_text_fields(std::u16string_view text, const layer_state& state, double t);

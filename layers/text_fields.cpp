// The installed field expander of text layers.
#include "layers/text_fields.h"

#include <utility>

namespace {

// Only the UI thread installs and expands.
text_field_expander& installed() {
  static text_field_expander expander;
  return expander;
}

}  // namespace

void set_text_field_expander(text_field_expander expander) { installed() = std::move(expander); }

std::u16string expand_text_fields(std::u16string_view text, const layer_state& state, double t) {
  const text_field_expander& expander = installed();
  return expander ? expander(text, state, t) : std::u16string(text);
}

// The typed text and the fields' value text.
#include "shell/ui/field_kit.h"

#include "color/text_render.h"
#include "shell/ui/drawing.h"

namespace ui {

void typed_text::begin() {
  editing_ = true;
  text_.clear();
}

std::u16string typed_text::end() {
  // The moved-from string is valid but its content is unspecified, so the clear below is what
  // guarantees an empty text afterwards.
  std::u16string typed = std::move(text_);
  editing_ = false;
  text_.clear();
  return typed;
}

bool typed_text::backspace(char16_t ch) {
  if (ch != 8) return false;
  if (text_.empty()) return true;
  const std::size_t n = text_.size();
  // Both halves must match: a lone low surrogate, or one typed first (n = 1), loses a single unit.
  // The n >= 2 test also guards the index n - 2.
  const bool pair = n >= 2 && is_low_surrogate(text_[n - 1]) && is_high_surrogate(text_[n - 2]);
  text_.resize(n - (pair ? 2 : 1));
  return true;
}

void draw_value_text(img::image& canvas, point centre, std::u16string_view text,
                     const lib::color& color, std::int32_t wrap_width) {
  constexpr lib::color none{0, 0, 0, 0};
  text::draw_styled_text(text, wrap_width, "panel.value", canvas, centre, color, 1, 1, none, none);
}

void draw_typing(img::image& canvas, const math::rect& box, point centre,
                 std::u16string_view shown) {
  draw_frame(canvas, box, palette::edit);
  // The cursor is part of the centred string, so an empty text still draws "_".
  std::u16string with_cursor(shown);
  with_cursor += u'_';
  draw_value_text(canvas, centre, with_cursor, palette::edit);
}

}  // namespace ui

// What the framed fields share: the text collected while one holds the keyboard focus, and
// the value text drawn centred in the box in the panels' value style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/color.h"
#include "foundation/image.h"
#include "shell/ui/toolkit.h"

namespace ui {

inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class typed_text {
 public:
  bool editing() const { return editing_; }
  const std::u16string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }

  // Editing starts with an empty text.
  void begin();
  // Editing ends; returns what was typed.
  std::u16string end();
  // Backspace (8) removes the last character (both halves of a surrogate pair); true when ch
  // was Backspace, whether or not there was anything to remove.
  bool backspace(char16_t ch);
  void append(char16_t ch) { text_.push_back(ch); }

 private:
  bool editing_ = false;
  std::u16string text_;
};

// The text centred both ways on centre in the style "panel.value", without outline or
// shadow; a wrap width of 0 draws one line.
void draw_value_text(img::image& canvas, point centre, std::u16string_view text,
                     const lib::color& color, std::int32_t wrap_width = 0);
// The look of a field being typed into: the frame and the shown text followed by the
// cursor "_", both in the editing colour.
void draw_typing(img::image& canvas, const math::rect& box, point centre,
                 std::u16string_view shown);

}  // namespace ui

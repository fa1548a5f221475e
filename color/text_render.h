// Measuring, breaking and drawing text: lines are broken at white space, rasterised by the
// platform's font engine into a coverage mask and painted in a colour, optionally with a
// shadow and a one-pixel outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "color/geometry.h"
#include "color/text_style.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "platform/fonts.h"

namespace text {

// A line is at most this wide and a line box at most this high; wider and taller text is cut.
inline constexpr std::int32_t max_line_width = 4096;
inline constexpr std::int32_t max_line_height = 1024;

struct extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const extent&, const extent&) = default;
};

// One line found by break_line.
struct line_break {
  std::size_t next = 0;    // where the next line starts
  std::int32_t width = 0;  // of the line, from its start to the end of its last word
  std::size_t end = 0;     // one past the last character the line shows
  // Only white space up to the end of the text: no line at all.
  bool remainder = false;
};

// White space as the line breaker sees it (no-break spaces are not); the line feed is the
// hard break.
bool is_white_space(char16_t c);

// The line starting at start: words are added while the text from start to a word's end is
// at most max_width wide; a first word wider than that stays alone on its line at its full
// width. Leading white space of the line counts towards its width.
line_break break_line(vkr::platform::font_face& font, std::u16string_view text, std::size_t start,
                      std::int32_t max_width);

// Size of the text broken at the wrap width (0 or above 4096 counts as 4096); every line
// counts, line feeds included, whatever the wrap width. An empty text measures (0, 0).
extent measure_text(std::u16string_view text, std::int32_t wrap_width, const font& font);
extent measure_styled_text(std::u16string_view text, std::int32_t wrap_width,
                           std::string_view style);

// Draws the text with its block placed against point: horizontal alignment 0 left, 1 centred,
// 2 right, vertical 0 top, 1 centred, 2 bottom (other values count as 0); each line is
// aligned within the widest. With a wrap width every line is drawn, broken as measure_text
// breaks them; without one only the first. An outline or shadow colour with alpha 0 draws no
// outline or shadow; the outline is four copies at (+-1, +-1), the shadow one copy at (1, 1),
// or (2, 2) beside an outline, drawn under the text.
void draw_text(std::u16string_view text, std::int32_t wrap_width, const font& font,
               img::image& canvas, math::point2<int> point, const lib::color& color,
               std::int32_t align_x, std::int32_t align_y, const lib::color& outline_color,
               const lib::color& shadow_color);
void draw_styled_text(std::u16string_view text, std::int32_t wrap_width, std::string_view style,
                      img::image& canvas, math::point2<int> point, const lib::color& color,
                      std::int32_t align_x, std::int32_t align_y, const lib::color& outline_color,
                      const lib::color& shadow_color);

// Opens the font through the platform's font engine. Measuring and drawing with an engine
// that answers no font give nothing.
std::shared_ptr<vkr::platform::font_face> open(const font& font);

}  // namespace text

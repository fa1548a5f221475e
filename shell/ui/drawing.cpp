// Drawing helpers over the rectangle fill and the text service.
#include "shell/ui/drawing.h"

#include <algorithm>

#include "foundation/image_pack.h"

namespace {

// Turns centre points, lengths and texts into rectangles and passes them to the fill and the text
// service. Rectangles are half-open: x1 and y1 are the first column and row outside. Bars and
// frames are built from fills one pixel thick, while fitted text and the tooltip are measured
// before they are drawn. The helpers keep no state between calls; the image strip is looked up by
// name each time.
constexpr int tooltip_wrap = 256;
constexpr int tooltip_margin_x = 4;
constexpr int tooltip_margin_y = 3;
constexpr lib::color no_color{0, 0, 0, 0};

// The two halves add up to the length even when it is odd: length 5 at x 10 gives 8 to 13, which
// is pixels 8 to 12.
math::rect horizontal_bar(math::point2<int> c, int length) {
  return {c.x - length / 2, c.y, c.x + (length + 1) / 2, c.y + 1};
}

math::rect vertical_bar(math::point2<int> c, int length) {
  return {c.x, c.y - length / 2, c.x + 1, c.y + (length + 1) / 2};
}

math::rect clipped(math::rect r, const math::rect& clip) {
  r.x0 = std::max(r.x0, clip.x0);
  r.y0 = std::max(r.y0, clip.y0);
  // The far edges are cut last and held at or above the near ones, so a rectangle outside the clip
  // becomes empty instead of inverted. Rows 1 to 2 against a clip starting at 2 give y0 = 2 and y1
  // = 2.
  r.x1 = std::max(std::min(r.x1, clip.x1), r.x0);
  r.y1 = std::max(std::min(r.y1, clip.y1), r.y0);
  return r;
}

}  // namespace

math::rect rect_from_center(math::point2<int> c, int width, int height) {
  return {c.x - width / 2, c.y - height / 2, c.x + (width + 1) / 2, c.y + (height + 1) / 2};
}

void draw_horizontal_bar(img::image& canvas, math::point2<int> c, int length,
                         const lib::color& color) {
  ui::fill_rect(canvas, horizontal_bar(c, length), color);
}

void draw_vertical_bar(img::image& canvas, math::point2<int> c, int length,
                       const lib::color& color) {
  ui::fill_rect(canvas, vertical_bar(c, length), color);
}

void draw_horizontal_bar_clipped(img::image& canvas, math::point2<int> c, int length,
                                 const lib::color& color, const math::rect& clip) {
  ui::fill_rect(canvas, clipped(horizontal_bar(c, length), clip), color);
}

void draw_vertical_bar_clipped(img::image& canvas, math::point2<int> c, int length,
                               const lib::color& color, const math::rect& clip) {
  ui::fill_rect(canvas, clipped(vertical_bar(c, length), clip), color);
}

void draw_frame(img::image& canvas, const math::rect& r, const lib::color& color) {
  ui::fill_rect(canvas, {r.x0, r.y0, r.x1, r.y0 + 1}, color);
  ui::fill_rect(canvas, {r.x0, r.y0, r.x0 + 1, r.y1}, color);
  // The left and top fills already cover the bottom-left and top-right corners, so the bottom fill
  // starts one column in and the right one a row down.
  ui::fill_rect(canvas, {r.x0 + 1, r.y1 - 1, r.x1, r.y1}, color);
  ui::fill_rect(canvas, {r.x1 - 1, r.y0 + 1, r.x1, r.y1}, color);
}

void fill_rows_from_image(img::image& canvas, const math::rect& rect, std::string_view name) {
  const img::image* strip = named_image(name);
  if (!strip || strip->width <= 0 || strip->height <= 0) return;
  const auto width = static_cast<std::size_t>(strip->width);
  const auto pixels = width * static_cast<std::size_t>(strip->height);
  // Only 8-bit colour planes that hold every pixel are read.
  for (int p = 0; p < 3; ++p)
    if (strip->bits[p] != 8 || strip->planes[p].size() < pixels) return;
  // Alpha is optional: a strip without a complete 8-bit alpha plane is drawn opaque.
  const bool alpha =
      strip->channels[3] != 0 && strip->bits[3] == 8 && strip->planes[3].size() >= pixels;
  // The strip's height sets the number of rows and rect.y1 is not read: three strip rows from y0 =
  // 1 fill rows 1 to 3.
  for (int i = 0; i < strip->height; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * width;
    // The planes are stored blue, green, red, alpha, but the colour takes alpha, red, green, blue,
    // hence the falling indexes.
    const lib::color color{alpha ? strip->planes[3][at] : std::uint8_t{255}, strip->planes[2][at],
                           strip->planes[1][at], strip->planes[0][at]};
    ui::fill_rect(canvas, {rect.x0, rect.y0 + i, rect.x1, rect.y0 + i + 1}, color);
  }
}

std::u16string fit_text(std::u16string_view text, std::string_view style, int max_width) {
  std::u16string fitted(text);
  for (int round = 0; round < 4; ++round) {
    // Measured before each cut, so a text that fits comes back unchanged; the result of the fourth
    // cut is not measured again.
    if (text::measure_styled_text(fitted, 0, style).width <= max_width) break;
    const std::size_t k = fitted.size() / 3;
    // Removes the middle third, but at least 3 units because ".." puts 2 back, and never past the
    // end. A text of 30 units has k = 10, loses 10 and becomes 22; the next round gives 17.
    const std::size_t cut = std::min(std::max<std::size_t>(k, 3), fitted.size() - k);
    fitted.replace(k, cut, u"..");
  }
  return fitted;
}

void draw_text_fitted(img::image& canvas, math::point2<int> point, std::u16string_view text,
                      std::string_view style, int max_width, const lib::color& color) {
  text::draw_styled_text(fit_text(text, style, max_width), 0, style, canvas, point, color, 1, 0,
                         no_color, no_color);
}

math::rect tooltip_box(text::extent size, math::point2<int> pointer, const math::rect& bounds) {
  const int w = size.width, h = size.height;
  // x is the text's left edge and the margin is added at the end. With text 100 wide and bounds
  // ending at 400, pointer 50 gives x = 68; pointer 390 would need 512, so x = min(396, 384) - 100
  // = 284. The outer max lets the near edge win when the bounds are too narrow, and the box then
  // runs past the far one.
  const int x = pointer.x + w + tooltip_margin_x + 18 > bounds.x1
                    ? std::max(std::min(bounds.x1 - tooltip_margin_x, pointer.x - 6) - w,
                               bounds.x0 + tooltip_margin_x)
                    : std::max(pointer.x + 18, bounds.x0 + tooltip_margin_x);
  // The same choice vertically: height 20, pointer 290 and bounds ending at 300 give y = min(297,
  // 286) - 20 = 266.
  const int y = pointer.y + h + tooltip_margin_y + 16 > bounds.y1
                    ? std::max(std::min(bounds.y1 - tooltip_margin_y, pointer.y - 4) - h,
                               bounds.y0 + tooltip_margin_y)
                    : std::max(pointer.y + 16, bounds.y0 + tooltip_margin_y);
  return {x - tooltip_margin_x, y - tooltip_margin_y, x + w + tooltip_margin_x,
          y + h + tooltip_margin_y};
}

void draw_tooltip(std::u16string_view text, img::image& canvas, math::point2<int> pointer,
                  const std::optional<math::rect>& bounds) {
  if (text.empty()) return;
  const math::rect area = bounds.value_or(math::rect{0, 0, canvas.width, canvas.height});
  // Wrap width and style must match those of the draw call below, or the box would not fit its
  // text.
  const auto size = text::measure_styled_text(text, tooltip_wrap, "tooltip");
  const math::rect box = tooltip_box(size, pointer, area);
  // Fill, frame, then text: each is drawn over the one before.
  ui::fill_rect(canvas, box, ui::palette::tooltip_fill);
  draw_frame(canvas, box, ui::palette::value);
  text::draw_styled_text(text, tooltip_wrap, "tooltip", canvas,
                         {box.x0 + tooltip_margin_x, box.y0 + tooltip_margin_y}, ui::palette::value,
                         0, 0, no_color, no_color);
}

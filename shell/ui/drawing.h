// Drawing helpers of the panels and controls: centred rectangles and one-pixel bars, frames,
// rows filled from an image strip, a line of text shortened until it fits, and the tooltip
// box near the pointer. Rectangle fills and masks are ui::fill_rect and ui::draw_mask.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "color/draw.h"
#include "color/geometry.h"
#include "color/text_render.h"
#include "foundation/color.h"
#include "foundation/image.h"

namespace ui::palette {

// Frame of an active chooser, colour field or colour spot.
inline constexpr lib::color frame{255, 29, 68, 94};
// Frame and text of inactive controls; caption of a disabled check box.
inline constexpr lib::color dim{255, 44, 80, 106};
// Text of active controls; light end of the lightness scale; tooltip frame and text.
inline constexpr lib::color value{255, 150, 213, 255};
// Caption of an enabled check box.
inline constexpr lib::color caption{255, 107, 190, 245};
// Frame and text of a colour field being typed into; lightness marker.
inline constexpr lib::color edit{255, 255, 172, 10};
// Dark end of the colour field's lightness scale.
inline constexpr lib::color scale_dark{255, 7, 29, 46};
// Background of the tooltip box (translucent).
inline constexpr lib::color tooltip_fill{153, 13, 50, 78};

}  // namespace ui::palette

// The width x height rectangle centred on centre; an even size has its extra pixel on the
// left and top side.
math::rect rect_from_center(math::point2<int> centre, int width, int height);

void draw_horizontal_bar(img::image& canvas, math::point2<int> centre, int length,
                         const lib::color& color);
void draw_vertical_bar(img::image& canvas, math::point2<int> centre, int length,
                       const lib::color& color);
// The same bars cut to the clip rectangle; a bar wholly outside it draws nothing.
void draw_horizontal_bar_clipped(img::image& canvas, math::point2<int> centre, int length,
                                 const lib::color& color, const math::rect& clip);
void draw_vertical_bar_clipped(img::image& canvas, math::point2<int> centre, int length,
                               const lib::color& color, const math::rect& clip);

// A one-pixel frame just inside the rectangle, as four fills: top, left, bottom, right.
void draw_frame(img::image& canvas, const math::rect& rect, const lib::color& color);

// Fills row y0 + i of the rectangle's columns with the colour of pixel (0, i) of the named
// interface image, for every row of the image; nothing when the image is missing.
void fill_rows_from_image(img::image& canvas, const math::rect& rect, std::string_view name);

// The text shortened with ".." in its middle until it measures at most max_width in the
// style, at most four times.
std::u16string fit_text(std::u16string_view text, std::string_view style, int max_width);
// One line of fit_text, centred on point.x with its top at point.y.
void draw_text_fitted(img::image& canvas, math::point2<int> point, std::u16string_view text,
                      std::string_view style, int max_width, const lib::color& color);

// The tooltip box for text of the given size near the pointer, kept inside bounds: right of
// and below the pointer where it fits, else left of or above it.
math::rect tooltip_box(text::extent size, math::point2<int> pointer, const math::rect& bounds);
// Draws the text in the style "tooltip", wrapped at 256 pixels, in its box; bounds default
// to the canvas. An empty text draws nothing.
void draw_tooltip(std::u16string_view text, img::image& canvas, math::point2<int> pointer,
                  const std::optional<math::rect>& bounds = std::nullopt);

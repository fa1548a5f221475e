// Layout and drawing of a text layer's text.
#include "color/text_attr.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "color/draw.h"
#include "color/text_render.h"

namespace text {

namespace {

// Anchor and box start along one axis: the centre for 1, the far edge for 2, the near edge
// otherwise; the anchor keeps inset pixels from an edge.
std::pair<std::int32_t, std::int32_t> place_axis(std::int32_t align, std::int32_t size,
                                                 std::int32_t box, std::int32_t inset) {
  switch (align) {
    case 1:
      return {size / 2, (size - box) / 2};
    case 2:
      return {size - inset, size - box};
    default:
      return {inset, 0};
  }
}

}  // namespace

layer_text_place place_layer_text(const text_attr& a, std::int32_t width, std::int32_t height,
                                  std::int32_t box_width, std::int32_t box_height) {
  const auto [ax, left] = place_axis(a.align_x, width, box_width, 4);
  const auto [ay, top] = place_axis(a.align_y, height, box_height, 1);
  return {{ax, ay}, {left, top, left + box_width, top + box_height}};
}

void draw_layer_text(img::image& picture, std::u16string_view text, const text_attr& a) {
  const font_ptr f = create_font(a.font, a.size, a.bold, a.italic, false);
  const std::int32_t wrap = picture.width - 8;
  extent box;
  if (a.back_enabled && !a.back_cover_layer) {
    const extent size = measure_text(text, wrap, *f);
    box = {std::min(size.width, INT32_MAX - 8) + 8, std::min(size.height, INT32_MAX - 2) + 2};
  }
  const layer_text_place place =
      place_layer_text(a, picture.width, picture.height, box.width, box.height);
  if (a.back_enabled)
    ui::fill_rect(picture,
                  a.back_cover_layer ? math::rect{0, 0, picture.width, picture.height} : place.box,
                  a.back_color);
  draw_text(text, wrap, *f, picture, place.anchor, a.color, a.align_x, a.align_y, a.outline_color,
            a.shadow_color);
}

}  // namespace text

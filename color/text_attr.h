// The text attributes of a text layer, and how the layer's picture shows its text: the
// anchor, the background box and the text drawn against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "color/geometry.h"
#include "foundation/color.h"
#include "foundation/image.h"

// Also the settings' default attributes of new text layers. The alpha of the outline and the
// shadow colour is their on/off state: 0 means none.
struct text_attr {
  std::int32_t align_x = 1;  // 0 left, 1 centre, 2 right
  std::int32_t align_y = 1;  // 0 top, 1 middle, 2 bottom
  std::string font = "Arial";
  std::int32_t size = 18;  // character height in pixels
  bool bold = false;
  bool italic = false;
  lib::color color{255, 255, 255, 255};
  lib::color outline_color{0, 0, 0, 0};
  lib::color shadow_color{0, 0, 0, 0};
  bool back_enabled = false;
  lib::color back_color{128, 0, 0, 0};
  // The background covers the whole layer rather than the text's box.
  bool back_cover_layer = false;

  friend bool operator==(const text_attr&, const text_attr&) = default;
};

namespace text {

// Where a text layer's text is anchored and where its background box goes.
struct layer_text_place {
  math::point2<int> anchor;
  math::rect box;
  friend bool operator==(const layer_text_place&, const layer_text_place&) = default;
};

// The anchor and the box of box_width x box_height for a picture of width x height: 4 pixels
// in from the left and right edges, 1 from the top and bottom, or the centre.
layer_text_place place_layer_text(const text_attr& attributes, std::int32_t width,
                                  std::int32_t height, std::int32_t box_width,
                                  std::int32_t box_height);

// Draws the text into the picture as a text layer shows it: the background (the box around
// the text, 8 pixels wider and 2 higher, or the whole picture), then the text wrapped at the
// picture's width less 8, with its outline and shadow.
void draw_layer_text(img::image& picture, std::u16string_view text, const text_attr& attributes);

}  // namespace text

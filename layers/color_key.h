// A layer's chroma keys and the passes that cut an image's alpha from them.
#pragma once

#include <cstdint>

#include "foundation/color.h"

namespace img {
struct image;
}

// For a pixel with bytes B, G, R the distance to the key colour is
// d = |B - b| + |G - g| + |R - r| (0..765) and the key's alpha is
// gain * (d - threshold) / 2 clamped to 0..255.
struct color_key {
  bool enabled = false;
  lib::color color{255, 0, 0, 0};  // only r, g and b are used
  std::int32_t gain = 6;
  std::int32_t threshold = 48;

  friend bool operator==(const color_key&, const color_key&) = default;
};

namespace img {

// The alpha plane (3) of an image with the 8-bit planes B, G, R, A becomes the key's
// alpha; with two keys each pixel keeps the smaller of the two. Parallel over rows.
// An image without such planes is left alone.
void key_rows(image& picture, const color_key& key);
void key_rows(image& picture, const color_key& first, const color_key& second);

// Cuts the enabled keys into the image: a one-plane picture first becomes "BGR" copies
// of its plane, a picture without a fourth plane gets an 8-bit "A" plane of 0. Nothing
// when neither key is enabled.
void apply_color_keys(image& picture, const color_key& first, const color_key& second);

}  // namespace img

// Colour-key passes over the rows of an image.
#include "layers/color_key.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/image.h"
#include "foundation/key_matte.h"

namespace img {
namespace {

// The row kernels give the formula exactly only for gain 0..42 and threshold 0..765, where
// (d - threshold) * gain fits their 16-bit lanes; keys stored outside that range take the
// formula one pixel at a time.
bool kernel_exact(const color_key& key) {
  return key.gain >= 0 && key.gain <= 42 && key.threshold >= 0 && key.threshold <= 765;
}

template <bool keep_min>
void formula_row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                 std::uint8_t* alpha, std::int32_t width, const color_key& key) {
  for (std::int32_t i = 0; i < width; ++i) {
    const std::int64_t d = std::abs(blue[i] - key.color.b) + std::abs(green[i] - key.color.g) +
                           std::abs(red[i] - key.color.r);
    const std::int64_t v = (d - key.threshold) * key.gain / 2;
    const std::uint8_t a = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
    alpha[i] = keep_min ? std::min(alpha[i], a) : a;
  }
}

template <bool keep_min>
void key_row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
             std::uint8_t* alpha, std::int32_t width, const color_key& key) {
  if (!kernel_exact(key))
    formula_row<keep_min>(blue, green, red, alpha, width, key);
  else if (keep_min)
    key_matte_row_min(blue, green, red, alpha, width, &key.color, key.gain, key.threshold);
  else
    key_matte_row(blue, green, red, alpha, width, &key.color, key.gain, key.threshold);
}

bool has_key_planes(const image& picture) {
  const std::size_t n = static_cast<std::size_t>(std::max(picture.width, 0)) *
                        static_cast<std::size_t>(std::max(picture.height, 0));
  for (int p = 0; p < 4; ++p)
    if (picture.channels[p] == 0 || picture.bits[p] != 8 || picture.planes[p].size() < n)
      return false;
  return true;
}

void key_pass(image& picture, const color_key& first, const color_key* second) {
  if (picture.height < 1 || picture.width < 1 || !has_key_planes(picture)) return;
  const std::int32_t w = picture.width;
  const std::int32_t h = picture.height;
  const std::uint8_t* b = picture.planes[0].data();
  const std::uint8_t* g = picture.planes[1].data();
  const std::uint8_t* r = picture.planes[2].data();
  std::uint8_t* a = picture.planes[3].data();
  // Small pictures are not worth waking the pool for.
  const bool parallel = static_cast<std::int64_t>(w) * h >= 16384;
#pragma omp parallel for schedule(static) if (parallel)
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t o = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    key_row<false>(b + o, g + o, r + o, a + o, w, first);
    if (second) key_row<true>(b + o, g + o, r + o, a + o, w, *second);
  }
  // The alpha is new throughout: spans of the old one would hide pixels it now shows.
  picture.spans[3].clear();
}

}  // namespace

void key_rows(image& picture, const color_key& key) { key_pass(picture, key, nullptr); }

void key_rows(image& picture, const color_key& first, const color_key& second) {
  key_pass(picture, first, &second);
}

void apply_color_keys(image& picture, const color_key& first, const color_key& second) {
  if (!first.enabled && !second.enabled) return;
  if (picture.channels[0] == 0) return;
  const std::size_t n = static_cast<std::size_t>(std::max(picture.width, 0)) *
                        static_cast<std::size_t>(std::max(picture.height, 0));
  if (picture.channels[1] == 0) {
    // A grey picture: its one plane becomes blue, green and red.
    if (picture.bits[0] != 8 || picture.planes[0].size() < n) return;
    picture.channels[0] = 'B';
    picture.channels[1] = 'G';
    picture.channels[2] = 'R';
    picture.bits[1] = picture.bits[2] = 8;
    assign_plane(picture.planes[1], picture.planes[0]);
    assign_plane(picture.planes[2], picture.planes[0]);
  }
  if (picture.channels[3] == 0 || picture.bits[3] != 8 || picture.planes[3].size() != n) {
    picture.channels[3] = 'A';
    picture.bits[3] = 8;
    picture.planes[3].assign(n, 0);
  }
  if (first.enabled && second.enabled)
    key_rows(picture, first, second);
  else
    key_rows(picture, first.enabled ? first : second);
}

}  // namespace img

// The picture operations of the frame cache: its own images, reduction for half and
// quarter resolution, the display conversion and the staleness test.
#include <cstring>
#include <stdexcept>

#include "cache/frame_cache.h"
#include "color/display_transfer.h"
#include "formats/format.h"
#include "foundation/channel_view.h"
#include "foundation/file_utils.h"
#include "foundation/image.h"

namespace {

// The deleter marks the images the cache made: std::get_deleter finds it again, so a
// picture that the index may hand out is recognised whatever its use count says.
struct cache_image_deleter {
  void operator()(img::image* image) const { delete image; }
};

}  // namespace

shared_image new_cache_image() { return shared_image(new img::image, cache_image_deleter{}); }

shared_image new_cache_image(const img::image& copy) {
  return shared_image(new img::image(copy), cache_image_deleter{});
}

bool is_cache_image(const shared_image& image) {
  return image && std::get_deleter<cache_image_deleter>(image) != nullptr;
}

shared_image make_shared_image(const img::format& format, const frame_key& key) {
  shared_image image = new_cache_image();
  format.read(*image, key.path.c_str(), key.layer);
  return image;
}

void downsample_image(img::image& image, std::int32_t resolution) {
  const std::int32_t c = resolution == cache_half ? 2 : 4;
  const std::int32_t width = image.width, height = image.height;
  const std::int32_t new_width = width / c + (width % c != 0);
  const std::int32_t new_height = height / c + (height % c != 0);
  // Check every plane before changing any, so that a bad picture stays as it was.
  for (int p = 0; p < 8; ++p)
    if (image.channels[p] && image.planes[p].size() < img::plane_size(image.bits[p], width, height))
      throw std::invalid_argument("downsample_image: a plane is smaller than the picture");
  for (int p = 0; p < 8; ++p) {
    if (!image.channels[p]) continue;
    // Samples of (bits + 7) / 8 bytes, as the image record lays them out.
    const std::size_t bytes = (image.bits[p] + 7u) / 8u;
    img::plane_data reduced(img::plane_size(image.bits[p], new_width, new_height));
    const std::uint8_t* from = image.planes[p].data();
    std::uint8_t* to = reduced.data();
    for (std::int32_t y = 0; y < new_height; ++y) {
      const std::uint8_t* row = from + std::size_t(y) * c * std::size_t(width) * bytes;
      for (std::int32_t x = 0; x < new_width; ++x, to += bytes)
        std::memcpy(to, row + std::size_t(x) * c * bytes, bytes);
    }
    image.planes[p] = std::move(reduced);
    // Opaque spans follow the kept samples: column x is old column c x.
    img::span_list& spans = image.spans[p];
    if (spans.size() == static_cast<std::size_t>(height)) {
      img::span_list kept(static_cast<std::size_t>(new_height));
      for (std::int32_t y = 0; y < new_height; ++y) {
        const auto [first, last] = spans[std::size_t(y) * c];
        const auto up = [c](std::int32_t v) { return v <= 0 ? 0 : v / c + (v % c != 0); };
        kept[y] = {up(first), std::max(up(first), up(last))};
      }
      spans = std::move(kept);
    } else {
      spans.clear();
    }
  }
  image.width = new_width;
  image.height = new_height;
  image.center[0] /= c;
  image.center[1] /= c;
}

void convert_for_display(img::image& out, const img::image& source, const img::transfer& transfer,
                         int view) {
  if (view == vkr::view_rgb) {
    img::convert_with_transfer(out, source, transfer);
    return;
  }
  img::image viewed = source;
  img::apply_channel_view(viewed, view);
  img::convert_with_transfer(out, viewed, transfer);
}

bool cache_image_is_stale(const img::image& image, const frame_key& key) {
  if (image.path != key.path) return true;
  const std::int32_t time = file_time(key.path);
  return time != 0 && time != image.modified_time;
}

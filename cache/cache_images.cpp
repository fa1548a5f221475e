// The picture operations of the frame cache: its own images, reduction for half and
// quarter resolution, the display conversion and the staleness test.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "cache/frame_cache.h"
#include "color/display_transfer.h"
#include "formats/format.h"
#include "foundation/channel_view.h"
#include "foundation/file_utils.h"
#include "foundation/image.h"
#include "platform/memory.h"

namespace {

// Whether a picture was given back to the heap since the last release_freed_cache_memory.
std::atomic<bool> freed{false};

// Pictures of frames that left the cache wait here, a few at most, for the next frame that
// the cache makes: their planes are mapped memory already, so a reader that fills them does
// not pay the first touch of fresh pages (a page fault for every 4 KiB, or a huge page that
// the host of a virtual machine must back anew), which otherwise decides how fast frames
// are made once the cache no longer grows. Every picture is kept, whatever its planes'
// storage; the bound is a count and a byte total. A picture handed out again equals a new
// one in everything but the capacity of its planes.
class recycled_images {
 public:
  // Keeps the picture when there is room; false leaves it to its owner.
  bool put(img::image* image, std::size_t bytes) noexcept {
    std::lock_guard lock(lock_);
    if (count_ >= limit_.load(std::memory_order_relaxed) || bytes > byte_limit - bytes_)
      return false;
    held_[count_] = image;
    sizes_[count_++] = bytes;
    bytes_ += bytes;
    return true;
  }
  // A kept picture, reset, or null.
  img::image* take() noexcept {
    img::image* image = nullptr;
    {
      std::lock_guard lock(lock_);
      if (count_ == 0) return nullptr;
      image = held_[--count_];
      bytes_ -= sizes_[count_];
    }
    img::image fresh;
    for (int p = 0; p < 8; ++p) {
      image->planes[p].clear();  // the capacity stays
      fresh.planes[p].swap(image->planes[p]);
    }
    *image = std::move(fresh);
    return image;
  }
  void release() noexcept {
    std::array<img::image*, capacity> gone{};
    int n = 0;
    {
      std::lock_guard lock(lock_);
      n = count_;
      for (int i = 0; i < n; ++i) gone[i] = held_[i];
      count_ = 0;
      bytes_ = 0;
    }
    for (int i = 0; i < n; ++i) delete gone[i];
    if (n > 0) freed.store(true, std::memory_order_relaxed);
  }
  void set_limit(int limit) noexcept {
    limit_.store(std::clamp(limit, 0, capacity), std::memory_order_relaxed);
    std::lock_guard lock(lock_);
    while (count_ > limit_.load(std::memory_order_relaxed)) {
      --count_;
      bytes_ -= sizes_[count_];
      delete held_[count_];
      freed.store(true, std::memory_order_relaxed);
    }
  }
  int count() noexcept {
    std::lock_guard lock(lock_);
    return count_;
  }

  // Twice the preload workers: each of them may decode while frames leave.
  static constexpr int capacity = 2 * frame_cache::worker_count;
  // Four UHD frames of half RGBA, eight HD ones.
  static constexpr std::size_t byte_limit = std::size_t(288) << 20;

 private:
  std::mutex lock_;  // taken without allocating: puts may come from a failing allocation
  std::array<img::image*, capacity> held_{};
  std::array<std::size_t, capacity> sizes_{};
  int count_ = 0;
  std::size_t bytes_ = 0;
  std::atomic<int> limit_{capacity};
};

// Made on first use and never destroyed, like the process-wide cache whose frames it takes.
recycled_images& recycled() {
  static recycled_images* pool = new recycled_images;
  return *pool;
}

// Pictures below this size are not worth keeping.
constexpr std::size_t recycle_min_bytes = std::size_t(1) << 20;

std::size_t plane_bytes(const img::image& image) {
  std::size_t n = 0;
  for (const auto& p : image.planes) n += p.capacity();
  return n;
}

// The deleter marks the images the cache made: std::get_deleter finds it again, so a
// picture that the index may hand out is recognised whatever its use count says.
struct cache_image_deleter {
  void operator()(img::image* image) const noexcept {
    const std::size_t bytes = plane_bytes(*image);
    if (bytes >= recycle_min_bytes && recycled().put(image, bytes)) return;
    delete image;
    freed.store(true, std::memory_order_relaxed);
  }
};

img::image* fresh_image() {
  if (img::image* image = recycled().take()) return image;
  return new img::image;
}

}  // namespace

shared_image new_cache_image() { return shared_image(fresh_image(), cache_image_deleter{}); }

shared_image new_cache_image(const img::image& copy) {
  img::image* image = fresh_image();
  try {
    *image = copy;
  } catch (...) {
    delete image;
    throw;
  }
  return shared_image(image, cache_image_deleter{});
}

bool is_cache_image(const shared_image& image) {
  return image && std::get_deleter<cache_image_deleter>(image) != nullptr;
}

void release_recycled_images() noexcept { recycled().release(); }

void set_recycled_image_limit(int limit) noexcept { recycled().set_limit(limit); }

int recycled_image_count() noexcept { return recycled().count(); }

void release_freed_cache_memory() noexcept {
  if (freed.exchange(false, std::memory_order_relaxed)) vkr::platform::release_free_memory();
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

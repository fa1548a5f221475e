// The image record: creation with storage reuse, attribute copies, and the
// parallel whole-plane fills and copies.
#include "foundation/image.h"

#include <emmintrin.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/parallel.h"

namespace img {
namespace {

constexpr std::size_t block_size = 1024;

// Planes below this many blocks are filled or copied on the calling thread
// alone: waking the worker pool costs more than the bytes.
constexpr std::int64_t parallel_min_blocks = 64;
// Blocks a worker takes at a time: a late worker leaves its share to the others.
constexpr std::int64_t chunk_blocks = 64;

// Non-temporal stores: a whole plane is written once and read later, so it
// should not evict the caches of the workers.
inline void stream_fill_block(std::uint8_t* dst, __m128i v) {
  auto* d = reinterpret_cast<__m128i*>(dst);
  for (std::size_t i = 0; i < block_size / 16; ++i) _mm_stream_si128(d + i, v);
}

inline void stream_copy_block(std::uint8_t* dst, const std::uint8_t* src) {
  auto* d = reinterpret_cast<__m128i*>(dst);
  auto* s = reinterpret_cast<const __m128i*>(src);
  for (std::size_t i = 0; i < block_size / 16; ++i) _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
}

bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

// Checked sizes of the planes for the given letters; nothing is changed when
// one of them is refused.
std::array<std::uint64_t, 8> checked_sizes(const std::array<char, 8>& letters, int bits,
                                           std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw std::length_error("img::image: negative size");
  std::array<std::uint64_t, 8> sizes{};
  for (int i = 0; i < 8; ++i)
    if (letters[i]) sizes[i] = plane_size(bits, width, height);
  return sizes;
}

std::array<char, 8> letters_of(std::string_view channels) {
  std::array<char, 8> letters{};
  for (std::size_t i = 0; i < channels.size() && i < 8 && channels[i]; ++i)
    letters[i] = channels[i];
  return letters;
}

void fill_planes(plane_data* const* planes, const std::uint8_t* values, int count);

}  // namespace

std::uint64_t plane_size(int bits, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw std::length_error("img::image: negative size");
  if (bits < 1 || bits > 255) throw std::length_error("img::image: unsupported sample depth");
  const std::uint64_t bytes = static_cast<std::uint64_t>(bits + 7) / 8;
  const std::uint64_t samples =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t limit = plane_data().max_size();
  if (samples > limit / bytes) throw std::length_error("img::image: plane too large");
  return samples * bytes;
}

image::image(std::string_view channels, int bits, std::int32_t width, std::int32_t height) {
  create(channels, bits, width, height);
}

image& image::operator=(const image& other) {
  if (this == &other) return *this;
  channels = other.channels;
  bits = other.bits;
  width = other.width;
  height = other.height;
  center = other.center;
  for (int i = 0; i < 8; ++i) assign_plane(planes[i], other.planes[i]);
  spans = other.spans;
  frame_attributes::operator=(other);
  return *this;
}

namespace {

// create_like, with the bytes added by growth zeroed or left unset.
void size_planes(image& im, const std::array<char, 8>& letters, int depth, std::int32_t w,
                 std::int32_t h, bool zero_growth) {
  const auto sizes = checked_sizes(letters, depth, w, h);
  im.channels.fill(0);
  im.bits.fill(0);
  im.width = w;
  im.height = h;
  im.center.fill(0);
  for (auto& s : im.spans) s.clear();
  im.reset_attributes();
  for (int i = 0; i < 8; ++i) {
    plane_data& plane = im.planes[i];
    if (!letters[i]) {
      plane.clear();  // storage kept for the next picture
      continue;
    }
    const std::size_t had = plane.size(), size = static_cast<std::size_t>(sizes[i]);
    plane.resize(size);
    if (zero_growth && size > had) std::memset(plane.data() + had, 0, size - had);
    im.channels[i] = letters[i];
    im.bits[i] = static_cast<std::uint8_t>(depth);
  }
}

}  // namespace

void image::create(std::string_view letters, int depth, std::int32_t w, std::int32_t h) {
  size_planes(*this, letters_of(letters), depth, w, h, true);
}

void image::create_like(const std::array<char, 8>& letters, int depth, std::int32_t w,
                        std::int32_t h) {
  size_planes(*this, letters, depth, w, h, true);
}

void image::create_for_overwrite(std::string_view letters, int depth, std::int32_t w,
                                 std::int32_t h) {
  size_planes(*this, letters_of(letters), depth, w, h, false);
}

void image::create_like_for_overwrite(const std::array<char, 8>& letters, int depth,
                                      std::int32_t w, std::int32_t h) {
  size_planes(*this, letters, depth, w, h, false);
}

void image::copy_attributes(const image& from) {
  if (this == &from) return;
  center = from.center;
  frame_attributes::operator=(from);
}

void image::clear() {
  image empty;
  img::swap(*this, empty);
}

void image::fill_bgra(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  plane_data* const filled[] = {&planes[0], &planes[1], &planes[2], &planes[3]};
  const std::uint8_t values[] = {b, g, r, a};
  fill_planes(filled, values, 4);
}

void image::fill_bgraz(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a,
                       std::uint8_t z) {
  plane_data* const filled[] = {&planes[0], &planes[1], &planes[2], &planes[3], &planes[4]};
  const std::uint8_t values[] = {b, g, r, a, z};
  fill_planes(filled, values, 5);
}

void swap(image& a, image& b) noexcept {
  using std::swap;
  swap(a.channels, b.channels);
  swap(a.bits, b.bits);
  swap(a.width, b.width);
  swap(a.height, b.height);
  swap(a.center, b.center);
  for (int i = 0; i < 8; ++i) {
    a.planes[i].swap(b.planes[i]);
    a.spans[i].swap(b.spans[i]);
  }
  swap(static_cast<frame_attributes&>(a), static_cast<frame_attributes&>(b));
}

namespace {

// Fills up to eight planes in one parallel loop over their blocks: a picture wakes the workers
// once, not once a plane.
void fill_planes(plane_data* const* planes, const std::uint8_t* values, int count) {
  std::array<std::int64_t, 9> first{};  // the first block of each plane in the joint count
  for (int i = 0; i < count; ++i) {
    const plane_data& plane = *planes[i];
    const bool streamed = !plane.empty() && aligned16(plane.data());
    first[std::size_t(i) + 1] =
        first[std::size_t(i)] +
        (streamed ? static_cast<std::int64_t>(plane.size() / block_size) : 0);
  }
  const std::int64_t blocks = first[std::size_t(count)];
  const auto fill_block = [&](std::int64_t k) {
    int i = 0;
    while (k >= first[std::size_t(i) + 1]) ++i;
    const __m128i v = _mm_set1_epi8(static_cast<char>(values[i]));
    stream_fill_block(planes[i]->data() + (k - first[std::size_t(i)]) * block_size, v);
  };
  if (blocks < parallel_min_blocks) {
    // A small picture stays on the calling thread, outside any parallel region.
    for (std::int64_t k = 0; k < blocks; ++k) fill_block(k);
    _mm_sfence();
  } else {
#pragma omp parallel num_threads(vkr::platform::frame_threads())
    {
#pragma omp for schedule(dynamic, chunk_blocks) nowait
      for (std::int64_t k = 0; k < blocks; ++k) fill_block(k);
      _mm_sfence();  // streamed stores are visible once the loop's barrier is passed
    }
  }
  // What the blocks left: the tails, and whole planes that are not aligned for streaming.
  for (int i = 0; i < count; ++i) {
    plane_data& plane = *planes[i];
    const std::size_t done =
        static_cast<std::size_t>(first[std::size_t(i) + 1] - first[std::size_t(i)]) * block_size;
    if (!plane.empty()) std::memset(plane.data() + done, values[i], plane.size() - done);
  }
}

}  // namespace

void fill_plane(plane_data& plane, std::uint8_t value) {
  plane_data* const planes[] = {&plane};
  fill_planes(planes, &value, 1);
}

void assign_plane(plane_data& destination, const plane_data& source) {
  if (&destination == &source) return;
  if (destination.size() < source.size()) {
    destination = source;
    return;
  }
  destination.resize(source.size());
  if (source.empty()) return;
  std::uint8_t* dst = destination.data();
  const std::uint8_t* src = source.data();
  const auto blocks = static_cast<std::int64_t>(source.size() / block_size);
  const std::size_t done = static_cast<std::size_t>(blocks) * block_size;
  if (aligned16(dst) && blocks < parallel_min_blocks) {
    for (std::int64_t i = 0; i < blocks; ++i)
      stream_copy_block(dst + i * block_size, src + i * block_size);
    _mm_sfence();
  } else if (aligned16(dst)) {
#pragma omp parallel num_threads(vkr::platform::frame_threads())
    {
#pragma omp for schedule(dynamic, chunk_blocks) nowait
      for (std::int64_t i = 0; i < blocks; ++i)
        stream_copy_block(dst + i * block_size, src + i * block_size);
      _mm_sfence();
    }
  } else {
    std::memcpy(dst, src, done);
  }
  std::memcpy(dst + done, src + done, source.size() - done);
}

}  // namespace img

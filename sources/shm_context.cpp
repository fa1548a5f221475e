// The shared-memory frame source: mapping, header snapshots and the frame copy.
#include "sources/shm_context.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "color/display_transfer.h"
#include "color/table3d.h"
#include "color/transfer.h"
#include "foundation/image.h"

namespace {

shmem_context_ptr wrap_if_valid(vkr::platform::shared_memory block) {
  auto context = std::make_shared<shmem_context>(std::move(block));
  if (!context->validate()) return {};
  return context;
}

}  // namespace

shmem_context_ptr shmem_context::open(const std::string& name) {
  vkr::platform::shared_memory block;
  if (block.open_read(name) != 0) return {};
  return wrap_if_valid(std::move(block));
}

shmem_context_ptr shmem_context::create(const std::string& name, const void* bytes,
                                        std::uint32_t size) {
  if (size == 0 || !vkr::platform::is_shared_memory_name(name)) return {};
  vkr::platform::shared_memory block;
  const int error = block.create(name, size);
  if (error == EEXIST) return open(name);
  if (error != 0) return {};
  std::memcpy(block.data(), bytes, size);
  // Ours alone from here: nothing else may open it, and it goes with the mapping.
  block.remove_name();
  return wrap_if_valid(std::move(block));
}

img::shm_frame_header shmem_context::header_now() const {
  std::uint8_t raw[img::shm_frame_header_bytes];
  return img::read_shm_header(raw, block_.read(0, raw, sizeof raw));
}

img::shm_frame_header shmem_context::header() const { return header_now(); }

bool shmem_context::validate() const {
  const std::uint64_t size = readable_size();
  return img::shm_header_valid(header_now(), size);
}

std::vector<std::uint8_t> shmem_context::block_bytes() const {
  std::vector<std::uint8_t> bytes(readable_size());
  if (before_copy_) before_copy_();
  bytes.resize(block_.read(0, bytes.data(), bytes.size()));
  return bytes;
}

bool shmem_context::copy_frame(img::image& image, const img::transfer& transfer) const {
  // One snapshot decides the whole copy: the offsets below are those validated here,
  // whatever the writer does to the header meanwhile.
  const std::uint64_t size = readable_size();
  const img::shm_frame_header h = header_now();
  if (!img::shm_header_valid(h, size)) return false;

  const bool alpha = h.alpha_offset != 0;
  const auto w = static_cast<std::int32_t>(h.width);
  const auto ht = static_cast<std::int32_t>(h.height);
  const std::int64_t row = w;
  const auto pixels = static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(ht);

  // The planes are copied out first: the image changes only once all of them came whole.
  if (before_copy_) before_copy_();
  const vkr::platform::lock_guard hold(scratch_lock_);
  std::vector<std::uint8_t>& planes = scratch_;
  planes.resize(4 * pixels + (alpha ? pixels : 0));
  if (block_.read(h.pixel_offset, planes.data(), 4 * pixels) != 4 * pixels) return false;
  if (alpha && block_.read(h.alpha_offset, planes.data() + 4 * pixels, pixels) != pixels)
    return false;

  image.create(alpha ? "BGRA" : "BGR", 8, w, ht);
  image.center[0] = w / 2;
  image.center[1] = ht / 2;

  const std::uint8_t* words = planes.data();
  std::uint8_t* blue = image.planes[0].data();
  std::uint8_t* green = image.planes[1].data();
  std::uint8_t* red = image.planes[2].data();
  // Tables are fetched here, on the calling thread: the transfer builds them lazily.
  if (transfer.has_table3d()) {
    const std::uint16_t* lattice = transfer.lookup_table().table3d();
    const std::uint8_t* float_table = transfer.float_table();
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < ht; ++y)
      img::interpolate_linear10_row(lattice, words + 4 * row * y, blue + row * y, green + row * y,
                                    red + row * y, static_cast<std::size_t>(w), float_table);
  } else {
    const std::uint8_t* table = transfer.log_table();
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < ht; ++y)
      img::unpack_packed_to_bytes(words + 4 * row * y, blue + row * y, green + row * y,
                                  red + row * y, static_cast<std::size_t>(w), table);
  }
  if (alpha)
    std::memcpy(image.planes[3].data(), planes.data() + 4 * pixels,
                static_cast<std::size_t>(pixels));
  transfer.apply_hue_saturation(image);
  return true;
}

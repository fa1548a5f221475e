// The shared-memory frame source: mapping, header snapshots and the frame copy.
#include "sources/shm_context.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "color/display_transfer.h"
#include "color/table3d.h"
#include "color/transfer.h"
#include "formats/read_kit.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

// Copies count bytes of the block from offset in pieces spread over the parallel-loop pool:
// a single read of a whole frame would run on one core. False when any piece came short.
bool read_whole(const vkr::platform::shared_memory& block, std::uint64_t offset, std::uint8_t* out,
                std::uint64_t count) {
  constexpr std::uint64_t piece = 1 << 20;
  const auto pieces = static_cast<std::int64_t>((count + piece - 1) / piece);
  bool whole = true;
#pragma omp parallel for schedule(static) reduction(&& : whole)
  for (std::int64_t i = 0; i < pieces; ++i) {
    const std::uint64_t at = static_cast<std::uint64_t>(i) * piece;
    const std::uint64_t n = std::min(piece, count - at);
    whole = block.read(offset + at, out + at, n) == n && whole;
  }
  return whole;
}

// The picture budget of every reader: a header may claim any size that its block holds,
// and a sparse block holds any size.
bool within_budget(const img::shm_frame_header& h) {
  return h.width == 0 || h.height <= img::read_kit::max_pixels() / h.width;
}

[[noreturn]] void too_large(const std::string& name) {
  throw io::invalid_format("shm:/" + name, "Image too large");
}

shmem_context_ptr wrap_if_valid(vkr::platform::shared_memory block, const std::string& name) {
  auto context = std::make_shared<shmem_context>(std::move(block));
  if (!context->validate()) return {};
  // Checked again at every copy: the writer may rewrite the header at any time.
  if (!within_budget(context->header())) too_large(name);
  return context;
}

}  // namespace

shmem_context_ptr shmem_context::open(const std::string& name) {
  vkr::platform::shared_memory block;
  if (block.open_read(name) != 0) return {};
  return wrap_if_valid(std::move(block), name);
}

shmem_context_ptr shmem_context::create(const std::string& name, const void* bytes,
                                        std::uint32_t size) {
  if (size == 0 || !vkr::platform::is_shared_memory_name(name)) return {};
  // Stored bytes that claim a picture above the budget make no block.
  const img::shm_frame_header stored = img::read_shm_header(bytes, size);
  if (img::shm_header_valid(stored, size) && !within_budget(stored)) too_large(name);
  vkr::platform::shared_memory block;
  const int error = block.create(name, size);
  if (error == EEXIST) return open(name);
  if (error != 0) return {};
  std::memcpy(block.data(), bytes, size);
  // Ours alone from here: nothing else may open it, and it goes with the mapping.
  block.remove_name();
  return wrap_if_valid(std::move(block), name);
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
  // A picture above the budget is refused before any buffer of its size is made.
  if (!img::shm_header_valid(h, size) || !within_budget(h)) return false;

  const bool alpha = h.alpha_offset != 0;
  const auto w = static_cast<std::int32_t>(h.width);
  const auto ht = static_cast<std::int32_t>(h.height);
  const char* letters = alpha ? "BGRA" : "BGR";
  const std::int64_t row = w;
  const auto pixels = static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(ht);

  if (before_copy_) before_copy_();
  // The frame is made in a picture of our own and handed over only once every row came
  // whole, so that a refused copy leaves the caller's image as it was.
  const vkr::platform::lock_guard hold(converted_lock_);
  img::image& out = converted_;
  out.create(letters, 8, w, ht);
  std::uint8_t* blue = out.planes[0].data();
  std::uint8_t* green = out.planes[1].data();
  std::uint8_t* red = out.planes[2].data();
  // Bands of rows whose words stay in the core's cache between their read and their
  // conversion.
  const std::int64_t band_rows = std::max<std::int64_t>(1, (256 << 10) / (4 * row));
  const std::int64_t bands = (ht + band_rows - 1) / band_rows;
  // Tables are fetched here, on the calling thread: the transfer builds them lazily.
  const bool lattice_3d = transfer.has_table3d();
  const std::uint16_t* lattice = lattice_3d ? transfer.lookup_table().table3d() : nullptr;
  const std::uint8_t* float_table = lattice_3d ? transfer.float_table() : nullptr;
  const std::uint8_t* table = lattice_3d ? nullptr : transfer.log_table();
  bool whole = true;
#pragma omp parallel for schedule(static) reduction(&& : whole)
  for (std::int64_t b = 0; b < bands; ++b) {
    thread_local std::vector<std::uint8_t> words;
    const std::int64_t y0 = b * band_rows;
    const std::int64_t rows = std::min<std::int64_t>(band_rows, ht - y0);
    const auto bytes = static_cast<std::uint64_t>(4 * row * rows);
    if (words.size() < bytes) words.resize(bytes);
    if (block_.read(h.pixel_offset + static_cast<std::uint64_t>(4 * row * y0), words.data(),
                    bytes) != bytes) {
      whole = false;
      continue;
    }
    for (std::int64_t y = y0; y < y0 + rows; ++y) {
      const std::uint8_t* in = words.data() + 4 * row * (y - y0);
      if (lattice_3d)
        img::interpolate_linear10_row(lattice, in, blue + row * y, green + row * y, red + row * y,
                                      static_cast<std::size_t>(w), float_table);
      else
        img::unpack_packed_to_bytes(in, blue + row * y, green + row * y, red + row * y,
                                    static_cast<std::size_t>(w), table);
    }
  }
  if (!whole) return false;
  if (alpha && !read_whole(block_, h.alpha_offset, out.planes[3].data(), pixels)) return false;

  image.create(letters, 8, w, ht);
  for (int c = 0; c < (alpha ? 4 : 3); ++c) std::swap(image.planes[c], out.planes[c]);
  image.center[0] = w / 2;
  image.center[1] = ht / 2;
  transfer.apply_hue_saturation(image);
  return true;
}

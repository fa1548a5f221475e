// The player's side of a shared-memory frame block: maps a live render's block by
// name, answers its header and copies its current pixels into a display image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "platform/shared_memory.h"
#include "platform/threads.h"
#include "sources/shm_frame_block.h"

namespace img {
class transfer;
}  // namespace img

class shmem_context;
using shmem_context_ptr = std::shared_ptr<shmem_context>;

// Another process writes the block while we read it, with no lock, and may shrink,
// grow or remove it at any moment: every answer is taken from a fresh snapshot of the
// header, checked against the block's size now, and every byte is copied through the
// block's descriptor (a read that cannot fault), never straight from the mapping, so a
// rewritten header or a block shrunk even between the check and the copy gives a
// refusal or fewer bytes, never SIGBUS.
class shmem_context {
 public:
  struct region {
    const std::uint8_t* address = nullptr;
    std::uint64_t size = 0;  // the mapping's bytes; the bound of every check
  };

  // Maps the block of that name for reading. Empty when the name is not a block
  // name (letters, digits, "_", ".", "-"), no such block exists, or its header
  // is invalid. Nothing is reported. A header whose picture is above the readers'
  // picture budget (img::read_kit::max_pixels) throws io::invalid_format ("shm:/NAME",
  // "Image too large").
  static shmem_context_ptr open(const std::string& name);
  // Makes a block of that name from the size bytes of a stored block and maps it;
  // the name is then removed, so the block lives exactly as long as the mapping.
  // When a block of that name exists already it is mapped for reading instead, its
  // bytes and size kept and none of the given bytes written. Empty on failure, for
  // a size of 0, or when the resulting block is invalid; a picture above the budget
  // throws as open does, before any block is made.
  static shmem_context_ptr create(const std::string& name, const void* bytes, std::uint32_t size);

  explicit shmem_context(vkr::platform::shared_memory block) : block_(std::move(block)) {}

  // Whether the header as it stands now describes a block within the mapping.
  bool validate() const;
  // The header's fields now; the optional ones answer their fallbacks (-1, 0, "",
  // 0) when the header size does not cover them.
  img::shm_frame_header header() const;
  int width() const { return static_cast<int>(header().width); }
  int height() const { return static_cast<int>(header().height); }
  int frame_number() const { return header().frame_number; }
  std::uint32_t render_time() const { return header().render_time; }
  std::string project_name() const { return header().scene_name; }
  int color_space_code() const { return header().color_space; }
  // The mapping itself: its address is for identity and for the writer's own block; the
  // bytes are read through block_bytes, which cannot fault.
  region view_region() const { return {block_.data(), block_.size()}; }
  // The block's bytes as far as they can be read now: the whole mapping, or fewer once
  // the writer shrank the block (none once it is empty).
  std::vector<std::uint8_t> block_bytes() const;

  // Fills image ("BGRA" with an alpha plane, else "BGR", 8 bits) with the block's
  // pixels as they are now, through the transfer's log table (or its 3-D table),
  // then its hue and saturation. Rows being written show half old, half new.
  // False, with the image left alone, when the header is no longer valid, claims a
  // picture above the budget, or the block no longer holds the planes it describes.
  bool copy_frame(img::image& image, const img::transfer& transfer) const;

  // Tests only: called after the size has been checked and before the bytes are copied,
  // where the writer may shrink the block.
  void set_before_copy(std::function<void()> hook) { before_copy_ = std::move(hook); }

 private:
  std::uint64_t readable_size() const { return block_.readable_size(); }
  img::shm_frame_header header_now() const;

  vkr::platform::shared_memory block_;
  std::function<void()> before_copy_;
  // The picture a copy is made in before it is handed over; its planes are those of the
  // picture before, so no copy allocates. The lock lets copies on two threads take turns.
  mutable vkr::platform::lock converted_lock_;
  mutable img::image converted_;
};

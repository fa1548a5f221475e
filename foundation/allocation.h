// Allocation retry: the program's global operator new asks the allocator up to
// allocation_attempts times and calls the eviction hook after each failure, so
// that a shortage of memory first empties the frame cache, oldest frame first,
// and only then reaches the caller as std::bad_alloc (or null for nothrow).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lib {

// Frees what it can, typically one cached frame. Runs on whichever thread's
// allocation failed, possibly while that thread holds other locks; it must
// not wait for another thread. A failing allocation inside the hook retries
// without calling the hook again.
using eviction_hook = void (*)();

inline constexpr int allocation_attempts = 16;

// Installs the hook (null: none); safe to call from any thread.
void set_eviction_hook(eviction_hook hook) noexcept;
eviction_hook get_eviction_hook() noexcept;

// Storage of picture planes. A plane of about 2 MiB or more may get a block of its own on
// huge pages: a cached frame is written once, and with 4 KiB pages its first touch costs a
// page fault for every 4 KiB. That is chosen only where the kernel grants huge pages and a
// measurement of fresh pages (settle_plane_storage) found them cheaper than ordinary ones;
// elsewhere, and until then, planes come from the heap. A block goes back to the system when
// the plane is freed. Smaller planes, and large ones when the system refuses the block, come
// from the heap. Every attempt that fails calls the eviction hook as operator new does;
// allocate_plane throws std::bad_alloc in the end.
void* allocate_plane(std::size_t bytes);
// Frees storage of allocate_plane given the same byte count.
void free_plane(void* storage, std::size_t bytes) noexcept;
// The length of the block of its own that a plane of bytes may get; 0: it comes from the heap.
std::size_t plane_block_bytes(std::size_t bytes) noexcept;
// Whether storage of allocate_plane of that byte count is a block of its own.
bool plane_has_block(const void* storage, std::size_t bytes) noexcept;

enum class plane_storage {
  heap,       // every plane from the heap
  blocks,     // blocks of their own with huge pages asked for, granted or not
  automatic,  // blocks where huge pages are granted and measured cheaper, else the heap
};
// For benchmarks, tests and a forked movie reader, whose first picture takes the heap that
// was filled for it: automatic until set.
void set_plane_storage(plane_storage storage) noexcept;
plane_storage plane_storage_setting() noexcept;
// Whether planes of block size get blocks of their own now.
bool plane_blocks_in_use() noexcept;
// Measures, where the kernel grants huge pages, whether fresh huge pages are cheaper to fill
// than ordinary ones (a few milliseconds); the automatic storage follows the answer. Once,
// where they were cheaper; an answer of dearer is measured again by a later call, up to three
// times, at least 5 s after the one before. The frame cache's first preload worker calls it
// before its tasks, off the way to the first picture.
void settle_plane_storage() noexcept;
// For benchmarks and tests: forgets the measurement (the next settle measures again).
void unsettle_plane_storage() noexcept;

namespace detail {
// settle_plane_storage with the fills' seconds measured by the call given and the clock's
// milliseconds given, whether or not the kernel grants huge pages; for tests.
using fill_measure = void (*)(double& huge, double& ordinary);
void settle_plane_storage(fill_measure measure, std::int64_t now_ms) noexcept;
}  // namespace detail

// For tests: the next count requests to the underlying allocator on the calling
// thread fail as if memory were exhausted, so that the eviction runs where a real
// shortage would make it run. 0 ends the failures.
void fail_next_allocations(int count) noexcept;

}  // namespace lib

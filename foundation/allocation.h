// Allocation retry: the program's global operator new asks the allocator up to
// allocation_attempts times and calls the eviction hook after each failure, so
// that a shortage of memory first empties the frame cache, oldest frame first,
// and only then reaches the caller as std::bad_alloc (or null for nothrow).
#pragma once

#include <cstddef>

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

// Storage of picture planes. A plane of about 2 MiB or more gets a block of its own on
// huge pages: a cached frame is written once, and with 4 KiB pages its first touch would
// cost a page fault for every 4 KiB. The block goes back to the system when the plane is
// freed. Smaller planes, and large ones when the system refuses the block, come from the
// heap. Every attempt that fails calls the eviction hook as operator new does;
// allocate_plane throws std::bad_alloc in the end.
void* allocate_plane(std::size_t bytes);
// Frees storage of allocate_plane given the same byte count.
void free_plane(void* storage, std::size_t bytes) noexcept;
// The length of the block of its own that a plane of bytes gets; 0: it comes from the heap.
std::size_t plane_block_bytes(std::size_t bytes) noexcept;
// Whether storage of allocate_plane of that byte count is a block of its own.
bool plane_has_block(const void* storage, std::size_t bytes) noexcept;
// For benchmarks: false serves every plane from the heap (true until set).
void set_plane_blocks(bool on) noexcept;

// For tests: the next count requests to the underlying allocator on the calling
// thread fail as if memory were exhausted, so that the eviction runs where a real
// shortage would make it run. 0 ends the failures.
void fail_next_allocations(int count) noexcept;

}  // namespace lib

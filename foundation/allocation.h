// Allocation retry: the program's global operator new asks the allocator up to
// allocation_attempts times and calls the eviction hook after each failure, so
// that a shortage of memory first empties the frame cache, oldest frame first,
// and only then reaches the caller as std::bad_alloc (or null for nothrow).
#pragma once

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

// For tests: the next count requests to the underlying allocator on the calling
// thread fail as if memory were exhausted, so that the eviction runs where a real
// shortage would make it run. 0 ends the failures.
void fail_next_allocations(int count) noexcept;

}  // namespace lib

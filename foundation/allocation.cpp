// The replaced global allocation functions (every form: plain, array, nothrow,
// aligned, sized delete) over the C library's allocator.
#include "foundation/allocation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// Referenced by the linker option of vkr_foundation, so that this object is
// taken from the static library into every program, even one whose own code
// never calls operator new before the C++ runtime is linked.
extern "C" const int vkr_allocation_retry = 1;

namespace lib {
namespace {

std::atomic<eviction_hook> installed_hook{nullptr};

// Set while this thread runs the hook: an allocation failing inside the hook
// must not re-enter it (that could recurse without bound and would find the
// cache in the middle of its own eviction).
thread_local bool evicting = false;

// Requests still to fail on this thread (fail_next_allocations).
thread_local int forced_failures = 0;

// The underlying allocator's answer, or null for a forced failure.
template <class Allocate>
void* ask_allocator(Allocate allocate) noexcept {
  if (forced_failures > 0) [[unlikely]] {
    --forced_failures;
    return nullptr;
  }
  return allocate();
}

void evict() noexcept {
  const eviction_hook hook = installed_hook.load(std::memory_order_acquire);
  if (!hook || evicting) return;
  evicting = true;
  try {
    hook();
  } catch (...) {
    // An eviction that fails frees nothing; the caller's allocation decides
    // the outcome, and a nothrow allocation must not throw.
  }
  evicting = false;
}

void* allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;  // every allocation gets a distinct address
  for (int attempt = 0; attempt < allocation_attempts; ++attempt) {
    if (void* p = ask_allocator([size] { return std::malloc(size); })) return p;
    evict();
  }
  return nullptr;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  if (size == 0) size = 1;
  if (size > SIZE_MAX - align) return nullptr;
  size = (size + align - 1) & ~(align - 1);  // aligned_alloc wants a multiple
  for (int attempt = 0; attempt < allocation_attempts; ++attempt) {
    if (void* p = ask_allocator([align, size] { return std::aligned_alloc(align, size); }))
      return p;
    evict();
  }
  return nullptr;
}

void* allocate_or_throw(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

void set_eviction_hook(eviction_hook hook) noexcept {
  installed_hook.store(hook, std::memory_order_release);
}

eviction_hook get_eviction_hook() noexcept {
  return installed_hook.load(std::memory_order_acquire);
}

void fail_next_allocations(int count) noexcept { forced_failures = count > 0 ? count : 0; }

}  // namespace lib

void* operator new(std::size_t size) { return lib::allocate_or_throw(size); }
void* operator new[](std::size_t size) { return lib::allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return lib::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return lib::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return lib::allocate_aligned_or_throw(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return lib::allocate_aligned_or_throw(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return lib::allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return lib::allocate_aligned(size, a);
}

// Both allocators hand out blocks that free() takes back; free ignores null.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

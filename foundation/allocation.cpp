// The replaced global allocation functions (every form: plain, array, nothrow,
// aligned, sized delete) over the C library's allocator.
#include "foundation/allocation.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/memory.h"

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

std::atomic<plane_storage> storage_setting{plane_storage::automatic};

// The measurement's answer for the automatic storage.
enum class huge_answer : int { none, measuring, cheaper, dearer };
std::atomic<huge_answer> measured{huge_answer::none};

// Bytes of each block that the measurement fills, and its rounds: a huge page a block.
constexpr std::size_t measure_bytes = std::size_t(2) << 20;
constexpr int measure_rounds = 3;

// The measurements after a first answer of dearer, and the least time between two.
constexpr int most_remeasures = 3;
constexpr std::int64_t remeasure_after_ms = 5000;
std::atomic<int> remeasures{0};
std::atomic<std::int64_t> measured_ms{0};  // when the last measurement began

// A plane of block size that the heap serves: its storage starts 16 or 32 bytes into the
// heap's block, off a huge-page boundary, and the byte before it holds that distance, so
// that free_plane tells it from a block of its own.
void* heap_plane(std::size_t bytes) noexcept {
  constexpr std::size_t lead = 32;
  if (bytes > SIZE_MAX - lead) return nullptr;
  auto* block =
      static_cast<std::uint8_t*>(ask_allocator([bytes] { return std::malloc(bytes + lead); }));
  if (!block) return nullptr;
  std::uint8_t distance = 16;
  if ((reinterpret_cast<std::uintptr_t>(block) + distance) % vkr::platform::huge_page_bytes == 0)
    distance = 32;
  block[distance - 1] = distance;
  return block + distance;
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

std::size_t plane_block_bytes(std::size_t bytes) noexcept {
  constexpr std::size_t huge = vkr::platform::huge_page_bytes;
  if (bytes > SIZE_MAX - huge) return bytes;  // refused by the mapping in any case
  // Up to a whole huge page where that adds at most 1/64 (an HD plane of 8-bit samples,
  // 1.98 MiB, fills one); otherwise the tail past the last whole huge page has ordinary
  // pages, and below 2 MiB the heap serves.
  const std::size_t whole = (bytes + huge - 1) & ~(huge - 1);
  if (whole - bytes <= bytes / 64) return whole;
  return bytes >= huge ? bytes : 0;
}

bool plane_blocks_in_use() noexcept {
  switch (storage_setting.load(std::memory_order_relaxed)) {
    case plane_storage::heap:
      return false;
    case plane_storage::blocks:
      return true;
    case plane_storage::automatic:
      break;
  }
  // The kernel's answer is asked at every plane: a process may lose huge pages any time.
  return measured.load(std::memory_order_relaxed) == huge_answer::cheaper &&
         vkr::platform::huge_pages_granted();
}

namespace detail {

void settle_plane_storage(fill_measure measure, std::int64_t now_ms) noexcept {
  huge_answer expected = huge_answer::none;
  if (!measured.compare_exchange_strong(expected, huge_answer::measuring)) {
    // A measurement taken while another process claims memory in bulk (the player's movie
    // reader starts beside its first preload) can find fresh huge pages dearer for that
    // moment only: here they took 3.4-4 ms a 2 MiB block against 0.1-0.3 ms alone, and
    // every cached UHD frame then paid 8,100 page faults. Dearer is measured again, a few
    // times, a while apart.
    if (expected != huge_answer::dearer ||
        remeasures.load(std::memory_order_relaxed) >= most_remeasures ||
        now_ms - measured_ms.load(std::memory_order_relaxed) < remeasure_after_ms ||
        !measured.compare_exchange_strong(expected, huge_answer::measuring))
      return;
    remeasures.fetch_add(1, std::memory_order_relaxed);
  }
  double huge = 0, ordinary = 0;
  measure(huge, ordinary);
  // Huge pages only when they win clearly: the fill of a frame is measured, not guessed.
  const bool cheaper = huge > 0 && ordinary > 0 && huge < 0.9 * ordinary;
  measured_ms.store(now_ms, std::memory_order_relaxed);
  measured.store(cheaper ? huge_answer::cheaper : huge_answer::dearer, std::memory_order_relaxed);
}

}  // namespace detail

void settle_plane_storage() noexcept {
  if (!vkr::platform::huge_pages_granted()) return;  // nothing to measure
  detail::settle_plane_storage(
      [](double& huge, double& ordinary) {
        const auto t = vkr::platform::measure_first_touch(measure_bytes, measure_rounds);
        huge = t.huge;
        ordinary = t.ordinary;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void unsettle_plane_storage() noexcept {
  huge_answer expected = huge_answer::cheaper;
  if (!measured.compare_exchange_strong(expected, huge_answer::none)) {
    expected = huge_answer::dearer;
    measured.compare_exchange_strong(expected, huge_answer::none);
  }
  remeasures.store(0, std::memory_order_relaxed);
}

void set_plane_storage(plane_storage storage) noexcept {
  storage_setting.store(storage, std::memory_order_relaxed);
}

plane_storage plane_storage_setting() noexcept {
  return storage_setting.load(std::memory_order_relaxed);
}

void* allocate_plane(std::size_t bytes) {
  const std::size_t block = plane_block_bytes(bytes);
  if (block == 0) return allocate_or_throw(bytes);
  for (int attempt = 0; attempt < allocation_attempts; ++attempt) {
    if (plane_blocks_in_use())
      if (void* p = ask_allocator([block] { return vkr::platform::map_large_block(block); }))
        return p;
    if (void* p = heap_plane(bytes)) return p;
    evict();
  }
  throw std::bad_alloc();
}

bool plane_has_block(const void* storage, std::size_t bytes) noexcept {
  return storage && plane_block_bytes(bytes) != 0 &&
         reinterpret_cast<std::uintptr_t>(storage) % vkr::platform::huge_page_bytes == 0;
}

void free_plane(void* storage, std::size_t bytes) noexcept {
  auto* p = static_cast<std::uint8_t*>(storage);
  if (plane_has_block(p, bytes))
    vkr::platform::unmap_large_block(p, plane_block_bytes(bytes));
  else if (p && plane_block_bytes(bytes) != 0)
    std::free(p - p[-1]);
  else
    std::free(p);
}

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

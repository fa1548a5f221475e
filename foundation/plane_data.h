// The storage of a picture plane: a byte vector whose allocator puts planes of a frame's
// size on blocks of their own where that is cheaper (see lib::allocate_plane). Growth
// without a value (resize(n), the sized constructor) leaves the new bytes unset, since the
// writers of a plane overwrite it whole: a zero fill of a frame costs as much as its decode's
// writes. The image record's create and create_like zero what they add; resize(n, 0) and
// assign(n, 0) zero too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "foundation/allocation.h"

namespace img {

template <class T>
struct plane_allocator {
  using value_type = T;
  plane_allocator() noexcept = default;
  template <class U>
  plane_allocator(const plane_allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(lib::allocate_plane(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { lib::free_plane(p, n * sizeof(T)); }
  // Default-initialises: bytes added without a value stay as the storage has them.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const plane_allocator<U>&) const noexcept {
    return true;
  }
};

using plane_data = std::vector<std::uint8_t, plane_allocator<std::uint8_t>>;

// A plane equals a plain byte vector of the same bytes (golden data is held in those).
inline bool operator==(const plane_data& plane, const std::vector<std::uint8_t>& bytes) {
  return std::equal(plane.begin(), plane.end(), bytes.begin(), bytes.end());
}

}  // namespace img

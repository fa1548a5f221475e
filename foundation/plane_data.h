// The storage of a picture plane: a byte vector whose allocator puts planes of a frame's
// size on blocks of their own (see lib::allocate_plane).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// The decoder's working image: planes of 32-bit floats, plane after plane,
// rows of width samples.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace img::dng {

// Below this many samples a parallel loop costs more than it saves.
inline constexpr std::size_t parallel_min_samples = 1 << 16;

// Sees the decoder's working memory (its images and the renderer's tiles):
// called with the bytes of every block of samples allocated, and negated for
// every block freed, on the allocating thread. For measurements; null: none.
using working_memory_hook = void (*)(std::ptrdiff_t bytes);
inline std::atomic<working_memory_hook> working_memory_observer{nullptr};

// Leaves new elements uninitialised: every working image is written whole
// before it is read, and zero-filling hundreds of megabytes costs more than
// the decoding.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() = default;
  template <class U>
  uninitialised_allocator(const uninitialised_allocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    if (auto hook = working_memory_observer.load(std::memory_order_relaxed))
      hook(std::ptrdiff_t(n * sizeof(T)));
    return p;
  }
  void deallocate(T* p, std::size_t n) {
    if (auto hook = working_memory_observer.load(std::memory_order_relaxed))
      hook(-std::ptrdiff_t(n * sizeof(T)));
    std::allocator<T>::deallocate(p, n);
  }
};

using sample_vector = std::vector<float, uninitialised_allocator<float>>;

struct planar_image {
  std::uint32_t width = 0, height = 0, planes = 0;
  sample_vector data;

  planar_image() = default;
  planar_image(std::uint32_t w, std::uint32_t h, std::uint32_t p)
      : width(w), height(h), planes(p), data(std::size_t(w) * h * p) {}
  std::size_t plane_size() const { return std::size_t(width) * height; }
  float* row(std::uint32_t plane, std::uint32_t y) {
    return data.data() + plane * plane_size() + std::size_t(y) * width;
  }
  const float* row(std::uint32_t plane, std::uint32_t y) const {
    return data.data() + plane * plane_size() + std::size_t(y) * width;
  }
};

}  // namespace img::dng

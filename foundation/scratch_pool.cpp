// The scratch image pool: a list, most recently returned first, under one lock.
#include "foundation/scratch_pool.h"

#include <list>
#include <mutex>

namespace {

struct entry {
  img::image picture;
  std::uint64_t bytes = 0;
};

struct pool {
  std::mutex lock;  // guards everything below
  std::list<entry> entries;
  std::uint64_t bytes = 0;
  std::uint64_t limit = std::uint64_t{256} << 20;
};

pool& the_pool() {
  static pool p;
  return p;
}

// What the picture keeps allocated, which is what pooling it holds on to.
std::uint64_t storage_of(const img::image& picture) {
  std::uint64_t n = 0;
  for (const img::plane_data& plane : picture.planes) n += plane.capacity();
  for (const img::span_list& spans : picture.spans)
    n += spans.capacity() * sizeof(img::span_list::value_type);
  return n;
}

// Moves entries from the back of the list (the least recently returned) into
// released until at most keep bytes stay. The caller holds the lock and frees
// released after dropping it.
void release_oldest(pool& p, std::uint64_t keep, std::list<entry>& released) {
  while (p.bytes > keep && !p.entries.empty()) {
    p.bytes -= p.entries.back().bytes;
    released.splice(released.begin(), p.entries, std::prev(p.entries.end()));
  }
}

}  // namespace

void image_pool_put(img::image& image) {
  if (image.width == 0 || image.height == 0) return;
  // The node is made outside the lock; freeing happens outside it too.
  std::list<entry> node(1);
  img::swap(node.front().picture, image);
  node.front().bytes = storage_of(node.front().picture);
  std::list<entry> released;
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  if (node.front().bytes > p.limit) return;  // node is released on return
  p.entries.splice(p.entries.begin(), node);
  p.bytes += p.entries.front().bytes;
  release_oldest(p, p.limit, released);
}

void image_pool_take(img::image& image) {
  std::list<entry> node;
  {
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.entries.empty()) return;
    p.bytes -= p.entries.front().bytes;
    node.splice(node.begin(), p.entries, p.entries.begin());
  }
  // node now holds the caller's old content and is released with it.
  img::swap(node.front().picture, image);
}

void image_pool_set_limit(std::uint64_t bytes) {
  std::list<entry> released;
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  p.limit = bytes;
  release_oldest(p, bytes, released);
}

std::uint64_t image_pool_limit() {
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.limit;
}

void image_pool_trim(std::uint64_t keep_bytes) {
  std::list<entry> released;
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  release_oldest(p, keep_bytes, released);
}

std::size_t image_pool_count() {
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.entries.size();
}

std::uint64_t image_pool_bytes() {
  pool& p = the_pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.bytes;
}

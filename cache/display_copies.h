// Display copies: the display picture of a cached frame through one layer's transfer and
// channel view, kept while the frame stays in the cache and the layer's display is unchanged,
// so that a frame shown again is not converted again.
#pragma once

#include <list>
#include <memory>
#include <mutex>

namespace img {
struct image;
}

// Names one display of frames: a layer's transfers and channel view as they stand. A layer
// makes a new one whenever its display changes; copies of the layer share it. A copy kept
// for a display is found only while its owner lives.
struct display_identity {};
using display_owner = std::shared_ptr<const display_identity>;
display_owner new_display_owner();

// The copies of the frame cache. Nothing is allocated or freed under the lock, which a
// failing allocation's eviction may take inside any other lock of the cache.
class display_copies {
 public:
  // The copy of source for owner and view, or null.
  std::shared_ptr<img::image> find(const std::shared_ptr<img::image>& source,
                                   const display_owner& owner, int view);
  // Keeps copy as the display of source for owner and view, in place of an earlier one; copies
  // whose owner is gone go at the same time.
  void keep(const std::shared_ptr<img::image>& source, const display_owner& owner, int view,
            const std::shared_ptr<img::image>& copy);
  // Drops the copies of a frame that left the cache.
  void drop_source(const std::shared_ptr<img::image>& source) noexcept;
  // Drops the copies whose owner is gone.
  void drop_orphans() noexcept;
  void clear() noexcept;
  std::size_t size();

 private:
  struct entry {
    std::weak_ptr<img::image> source;  // by ownership: a freed frame's address may come back
    std::weak_ptr<const display_identity> owner;
    int view;
    std::shared_ptr<img::image> copy;
  };
  using entry_list = std::list<entry>;
  template <class Predicate>
  void drop_if(Predicate matches) noexcept;

  std::mutex lock_;
  entry_list entries_;
};

// Display copies of cached frames, by frame, owner and channel view.
#include "cache/display_copies.h"

#include "foundation/image.h"

namespace {

// The same object by ownership, whether or not it still lives.
template <class A, class B>
bool same(const A& a, const B& b) {
  // Compares control blocks, not addresses, so an expired weak_ptr still matches its old owner and
  // a new object at a reused address does not.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// The identity is empty; each call's own control block is what tells two owners apart.
display_owner new_display_owner() { return std::make_shared<const display_identity>(); }

std::shared_ptr<img::image> display_copies::find(const std::shared_ptr<img::image>& source,
                                                 const display_owner& owner, int view) {
  if (!source || !owner) return nullptr;
  std::lock_guard lock(lock_);
  for (const entry& e : entries_)
    if (e.view == view && same(e.source, source) && same(e.owner, owner)) return e.copy;
  return nullptr;
}

template <class Predicate>
void display_copies::drop_if(Predicate matches) noexcept {
  entry_list gone;  // freed once the lock is released
  {
    std::lock_guard lock(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Taken before the splice, which moves the node into gone; stepping from it afterwards would
      // walk the wrong list.
      const auto next = std::next(it);
      if (matches(*it)) gone.splice(gone.end(), entries_, it);
      it = next;
    }
  }
}

void display_copies::keep(const std::shared_ptr<img::image>& source, const display_owner& owner,
                          int view, const std::shared_ptr<img::image>& copy) {
  if (!source || !owner || !copy) return;
  // If this allocation throws, the kept entries are still untouched.
  entry_list made{entry{source, owner, view, copy}};  // allocated before the lock
  // Removes the earlier copy for the same frame, owner and view, along with entries whose frame or
  // owner has expired.
  drop_if([&](const entry& e) {
    return e.owner.expired() || e.source.expired() ||
           (e.view == view && same(e.source, source) && same(e.owner, owner));
  });
  std::lock_guard lock(lock_);
  // Relinks the finished node without allocating; at the front, find meets it first.
  entries_.splice(entries_.begin(), made);
}

void display_copies::drop_source(const std::shared_ptr<img::image>& source) noexcept {
  drop_if([&source](const entry& e) { return same(e.source, source); });
}

void display_copies::drop_orphans() noexcept {
  drop_if([](const entry& e) { return e.owner.expired(); });
}

void display_copies::clear() noexcept {
  // Declared before the lock, so it is destroyed after the unlock and the pictures are freed
  // outside it.
  entry_list gone;
  std::lock_guard lock(lock_);
  gone.swap(entries_);
}

std::size_t display_copies::size() {
  std::lock_guard lock(lock_);
  return entries_.size();
}

// One lock guards the flag and the list together, so a repaint and the paths noted before it
// are taken in the same exchange.
#include "foundation/repaint_requests.h"

#include <mutex>
#include <new>

namespace {

std::recursive_mutex lock;
repaint_requests pending;
// A note is being stored; a nested one (from an eviction inside its allocation) may not
// touch the list.
bool noting = false;

}  // namespace

void request_repaint() noexcept {
  std::lock_guard guard(lock);
  pending.repaint = true;
}

void note_evicted_path(std::string_view path) noexcept {
  std::string copy;
  try {
    copy = path;  // outside the lock
  } catch (const std::bad_alloc&) {
    request_repaint();
    return;
  }
  std::lock_guard guard(lock);
  if (pending.repaint) return;  // a repaint forgets every frame state anyway
  if (noting) {
    pending.repaint = true;  // the outer note empties the list
    return;
  }
  if (pending.paths.size() >= max_noted_paths) {
    pending.repaint = true;
    pending.paths.clear();
    return;
  }
  noting = true;
  try {
    pending.paths.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    pending.repaint = true;
  }
  noting = false;
  if (pending.repaint) pending.paths.clear();
}

bool repaint_pending() {
  std::lock_guard guard(lock);
  return pending.repaint || !pending.paths.empty();
}

repaint_requests take_repaint_requests() {
  repaint_requests taken;
  std::lock_guard guard(lock);
  std::swap(taken, pending);
  return taken;
}

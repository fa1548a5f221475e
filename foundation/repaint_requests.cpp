// One lock guards the flag and the list together, so a repaint and the paths noted before it
// are taken in the same exchange.
#include "foundation/repaint_requests.h"

#include <mutex>

namespace {

std::mutex lock;
repaint_requests pending;

}  // namespace

void request_repaint() {
  std::lock_guard guard(lock);
  pending.repaint = true;
}

void note_evicted_path(std::string_view path) {
  std::lock_guard guard(lock);
  if (pending.repaint) return;  // a repaint forgets every frame state anyway
  if (pending.paths.size() >= max_noted_paths) {
    pending.repaint = true;
    pending.paths.clear();
    return;
  }
  pending.paths.emplace_back(path);
}

repaint_requests take_repaint_requests() {
  repaint_requests taken;
  std::lock_guard guard(lock);
  std::swap(taken, pending);
  return taken;
}

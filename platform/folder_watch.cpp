// Folder change notification over inotify.
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vkr::platform {

namespace {

struct watch_descriptor {
  int fd = -1;
  ~watch_descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<void> open_folder_watch(const std::string& folder) {
  std::string path = folder;
  std::replace(path.begin(), path.end(), '\\', '/');
  // c_str() would end at an embedded NUL and name some other folder.
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  // Made before the descriptor is opened, so that a failed add below still closes it through the
  // destructor.
  auto watch = std::make_shared<watch_descriptor>();
  watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0) return {};
  const std::uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
  if (::inotify_add_watch(watch->fd, path.c_str(), events) < 0) return {};
  return watch;
}

bool folder_watch_changed(std::shared_ptr<void>& watch) {
  if (!watch) return false;
  const int fd = static_cast<watch_descriptor*>(watch.get())->fd;
  bool changed = false;
  // Aligned for inotify_event and larger than one event with the longest file name; read() fails
  // with EINVAL when the next event does not fit.
  alignas(inotify_event) char buffer[4096];
  // Reads until the queue is empty, so a burst of events answers true once and leaves nothing for
  // the next call.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return changed;
    watch.reset();
    return false;
  }
}

}  // namespace vkr::platform

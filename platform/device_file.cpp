// Device stream files over POSIX: a non-blocking open, and writes bounded by poll.
#include "platform/device_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"

namespace vkr::platform {
namespace {

// While a write runs, SIGPIPE is held back on the calling thread and one that the write
// raised is taken away again, so that a reader that goes away is an EPIPE result.
class pipe_signal_guard {
 public:
  pipe_signal_guard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~pipe_signal_guard() {
    if (raised_ && !was_pending_) {
      const timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

device_file::~device_file() { close(); }

device_file::device_file(device_file&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

device_file& device_file::operator=(device_file&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int device_file::open(const std::string& path) {
  close();
  std::string native;
  if (!native_path(path, native) || native.empty()) return EINVAL;
  // Non-blocking, so that a FIFO without a reader answers ENXIO at once; the type is
  // checked on the opened file, so that nothing can swap the path in between.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISREG(st.st_mode)) {
    if (::ftruncate(fd, 0) != 0) error = errno;
  } else if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    error = EINVAL;
  }
  if (error) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

int device_file::write(const void* data, std::int64_t count, std::uint32_t timeout_ms) {
  if (fd_ < 0) return EBADF;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::uint64_t deadline = milliseconds() + timeout_ms;
  pipe_signal_guard guard;
  while (count > 0) {
    const ssize_t n = ::write(fd_, bytes, static_cast<size_t>(count));
    if (n > 0) {
      bytes += n;
      count -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      guard.raised();
      return EPIPE;
    }
    if (n < 0 && errno != EAGAIN) return errno;
    const std::uint64_t now = milliseconds();
    if (now >= deadline) return ETIMEDOUT;
    pollfd p{fd_, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (r < 0 && errno != EINTR) return errno;
  }
  return 0;
}

void device_file::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace vkr::platform

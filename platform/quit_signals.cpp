// Quit signals over a self-pipe: the handler only sets a flag and writes one byte, which
// a thread of ours turns into the wake call (nothing else is safe inside a handler).
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace vkr::platform {
namespace {

std::atomic<bool> signalled{false};
int wake_pipe[2] = {-1, -1};

struct waker {
  std::mutex lock;
  std::function<void()> wake;  // under lock
};

waker& the_waker() {
  static waker w;
  return w;
}

void on_signal(int) {
  const int saved = errno;
  signalled.store(true);
  const char byte = 1;
  // The pipe never blocks: a full one already holds a wake.
  (void)!::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void watch() {
  char bytes[16];
  for (;;) {
    const ssize_t n = ::read(wake_pipe[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    waker& w = the_waker();
    std::lock_guard hold(w.lock);
    if (w.wake) w.wake();
  }
}

}  // namespace

void catch_quit_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    // Lives as long as the process; it only ever sleeps in read.
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // A quit that the program does not carry out must not keep it alive: the second one
    // meets the default action.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  });
}

bool quit_signalled() { return signalled.load(); }

void on_quit_signal(std::function<void()> wake) {
  waker& w = the_waker();
  std::lock_guard hold(w.lock);
  w.wake = std::move(wake);
  if (w.wake && signalled.load()) w.wake();
}

}  // namespace vkr::platform

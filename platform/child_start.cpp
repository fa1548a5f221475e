// Child starts by vfork and exec: posix_spawn has no setting for resource limits, so the
// child sets them itself between the two. The child runs in our memory until its exec, so
// it makes only system calls, with every signal blocked until its handlers are the
// defaults; a failed step's error comes back through a close-on-exec pipe, which also
// serves where vfork is a plain fork (under ThreadSanitizer).
#include "platform/child_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

extern char** environ;

namespace vkr::platform {

namespace {

// 0 until the process first raises its soft limit.
std::atomic<std::uint64_t> soft_limit_for_children{0};

// What a child's set-up places and resets, made before it shares our memory.
struct placement {
  int standard[3];
  const int* extra;
  int extra_count;
  const int* default_signals;
  std::size_t default_count;
  int highest_fd;  // where closing descriptors one by one stops
  int keep_fd;     // a descriptor above the placed ones that stays open; -1 for none
};

struct launch {
  const char* program;
  char* const* argv;
  bool search_path;
  char* const* environment;
  placement place;
  child_limits limits;
  int report_fd;  // the pipe that carries a failed step's error, above 2
};

[[noreturn]] void fail_in_child(launch& l) {
  const int error = errno != 0 ? errno : ECHILD;
  (void)!::write(l.report_fd, &error, sizeof error);
  ::_exit(127);
}

void close_from(int first, int last, int highest) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int fd = first; fd <= std::min(last, highest); ++fd) ::close(fd);
}

// Signals, descriptors and the mask as a child is owed them; false with errno set when a step
// fails. Only system calls: the child may share our memory.
bool set_up_child(const placement& p) {
  // A handler of ours would run in our memory: every caught signal goes back to the
  // default, and so does each that is asked for.
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0) continue;  // one the C library keeps
    bool to_default = old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
    for (std::size_t i = 0; i < p.default_count; ++i) to_default |= p.default_signals[i] == s;
    if (!to_default) continue;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(s, &plain, nullptr);
  }

  // Every descriptor to be placed that stands where a placed one goes is moved out of the
  // way first, above the last number placed.
  const int first_free = 3 + p.extra_count;
  int source[3];
  for (int i = 0; i < 3; ++i) {
    source[i] = p.standard[i];
    if (source[i] >= 0 && source[i] < first_free && source[i] != i) {
      source[i] = ::fcntl(source[i], F_DUPFD, first_free);
      if (source[i] < 0) return false;
    }
  }
  int extra[8];
  for (int i = 0; i < p.extra_count; ++i) {
    extra[i] = p.extra[i];
    if (extra[i] < first_free && extra[i] != 3 + i) {
      extra[i] = ::fcntl(extra[i], F_DUPFD, first_free);
      if (extra[i] < 0) return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    int fd = source[i];
    if (fd == child_setup::inherit) continue;
    if (fd == child_setup::null_device) {
      fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) return false;
    }
    if (fd == i) {
      if (::fcntl(i, F_SETFD, 0) != 0) return false;
    } else if (::dup2(fd, i) < 0) {
      return false;
    }
  }
  for (int i = 0; i < p.extra_count; ++i) {
    if (extra[i] == 3 + i) {
      if (::fcntl(extra[i], F_SETFD, 0) != 0) return false;
    } else if (::dup2(extra[i], 3 + i) < 0) {
      return false;
    }
  }
  // Nothing else of ours: a descriptor made without close-on-exec (by a library, say) would
  // keep our sockets and windows alive in the child after we are gone.
  if (p.keep_fd >= first_free) {
    close_from(first_free, p.keep_fd - 1, p.highest_fd);
    close_from(p.keep_fd + 1, INT_MAX, p.highest_fd);
  } else {
    close_from(first_free, INT_MAX, p.highest_fd);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  return true;
}

// The child's side; it shares our memory and must never return.
[[noreturn]] void become_child(launch& l) {
  // The report pipe stays until the exec closes it.
  if (!set_up_child(l.place)) fail_in_child(l);
  l.limits.apply();
  char* const* environment = l.environment != nullptr ? l.environment : environ;
  if (l.search_path)
    ::execvpe(l.program, l.argv, environment);
  else
    ::execve(l.program, l.argv, environment);
  fail_in_child(l);
}

int highest_descriptor() {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    return static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 20));
  return 4096;
}

}  // namespace

void keep_descriptor_limit_for_children(std::uint64_t soft_limit) {
  if (soft_limit == 0) return;
  std::uint64_t none = 0;
  soft_limit_for_children.compare_exchange_strong(none, soft_limit);
}

child_limits child_limits::for_children() {
  child_limits l;
  const std::uint64_t kept = soft_limit_for_children.load();
  rlimit now{};
  if (kept == 0 || ::getrlimit(RLIMIT_NOFILE, &now) != 0) return l;
  if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur <= kept) return l;
  l.lower_ = true;
  l.soft_ = now.rlim_max != RLIM_INFINITY && kept > now.rlim_max ? now.rlim_max : kept;
  l.hard_ = now.rlim_max;
  return l;
}

void child_limits::apply() const noexcept {
  if (!lower_) return;
  const rlimit limit{static_cast<rlim_t>(soft_), static_cast<rlim_t>(hard_)};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int start_child(const std::string& program, const std::vector<std::string>& argv,
                const child_setup& setup, pid_t& child) {
  child = -1;
  if (program.empty() || argv.empty() || setup.extra.size() > 8) return EINVAL;
  for (const int fd : setup.extra)
    if (fd < 0) return EBADF;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Everything the child reads is made here, before it shares our memory.
  launch l{program.c_str(),
           args.data(),
           setup.search_path,
           setup.environment,
           {{setup.standard[0], setup.standard[1], setup.standard[2]},
            setup.extra.data(),
            static_cast<int>(setup.extra.size()),
            setup.default_signals.data(),
            setup.default_signals.size(),
            highest_descriptor(),
            -1},
           child_limits::for_children(),
           -1};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // Above the descriptors the child places.
  const int first_free = 3 + static_cast<int>(setup.extra.size());
  for (int& end : report)
    if (end < first_free) {
      const int lifted = ::fcntl(end, F_DUPFD_CLOEXEC, first_free);
      ::close(end);
      end = lifted;
    }
  if (report[0] < 0 || report[1] < 0) {
    const int error = errno;
    for (const int end : report)
      if (end >= 0) ::close(end);
    return error;
  }
  l.report_fd = report[1];
  l.place.keep_fd = report[1];

  // No handler of ours may run in the child while it shares our memory; it unblocks
  // signals once its handlers are the defaults.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::vfork();
  if (pid == 0) become_child(l);
  const int fork_error = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fork_error;
  }
  // The pipe ends at the child's exec (nothing read), or carries why it failed.
  int error = 0;
  ssize_t got;
  do got = ::read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error) && error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  child = pid;
  return 0;
}

int set_up_child_in_place(const child_setup& setup) {
  if (setup.extra.size() > 8) return EINVAL;
  for (const int fd : setup.extra)
    if (fd < 0) return EBADF;
  const placement p{{setup.standard[0], setup.standard[1], setup.standard[2]},
                    setup.extra.data(),
                    static_cast<int>(setup.extra.size()),
                    setup.default_signals.data(),
                    setup.default_signals.size(),
                    highest_descriptor(),
                    -1};
  errno = 0;
  if (set_up_child(p)) return 0;
  return errno != 0 ? errno : ECHILD;
}

}  // namespace vkr::platform

// A virtual X server for tests and benchmarks of the window system. Xvfb picks a free
// display number itself (-displayfd), which stays sound when many start at once.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vkr::testing {

namespace detail {

inline std::uint64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

inline bool in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts the program with the environment; standard output and error go to out_fd
// (-1: /dev/null). Descriptors opened without close-on-exec are inherited.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int out_fd) {
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Waits for the process to end until the deadline, then kills it.
inline int wait_until(pid_t pid, std::uint64_t deadline) {
  int status = 0;
  while (now_ms() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

// Ends the process, waiting up to a second for it to go by itself after SIGTERM.
inline int stop(pid_t pid, bool gently) {
  int status = 0;
  if (gently) {
    ::kill(pid, SIGTERM);
    const std::uint64_t until = now_ms() + 1000;
    while (now_ms() < until) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      ::usleep(5000);
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace detail

// One Xvfb server, stopped by the destructor.
class xvfb_server {
 public:
  xvfb_server() = default;
  ~xvfb_server() { stop(); }
  xvfb_server(const xvfb_server&) = delete;
  xvfb_server& operator=(const xvfb_server&) = delete;

  static bool installed() { return detail::in_path("Xvfb"); }

  // Starts a server with one screen ("WIDTHxHEIGHTxDEPTH"); false with the reason in why.
  bool start(const std::string& screen, std::string& why) {
    stop();
    int ready[2];
    if (::pipe(ready) != 0) {
      why = "no pipe";
      return false;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    pid_ = detail::spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset"},
                         env, -1);
    ::close(ready[1]);
    if (pid_ < 0) {
      ::close(ready[0]);
      why = "Xvfb did not start";
      return false;
    }
    std::string number;
    const std::uint64_t until = detail::now_ms() + 15000;
    while (detail::now_ms() < until && number.find('\n') == std::string::npos) {
      pollfd p{ready[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
      detail::stop(pid_, false);
      pid_ = -1;
      why = "Xvfb did not report its display";
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void stop() {
    if (pid_ > 0) detail::stop(pid_, true);
    pid_ = -1;
    display_.clear();
  }

  // The DISPLAY value, ":N".
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The window manager Openbox on a display, stopped by the destructor: tests of what a
// user meets on a desktop (frames, placement, focus) run under it.
class window_manager {
 public:
  window_manager() = default;
  ~window_manager() { stop(); }
  window_manager(const window_manager&) = delete;
  window_manager& operator=(const window_manager&) = delete;

  static bool installed() { return detail::in_path("openbox"); }

  // Starts Openbox on the display and waits until it manages the screen (its start-up
  // command has run); false with the reason in why.
  bool start(const std::string& display, std::string& why) {
    stop();
    char pattern[] = "/tmp/velkaro-wm-XXXXXX";
    if (!::mkdtemp(pattern)) {
      why = "no folder for the window manager";
      return false;
    }
    folder_ = pattern;
    const std::string ready = folder_ + "/ready";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string v = *e; v.rfind("DISPLAY=", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
                              v.rfind("XDG_", 0) != 0)
        env.push_back(v);
    env.push_back("DISPLAY=" + display);
    // A home of its own: no user configuration changes how windows are placed.
    env.push_back("HOME=" + folder_);
    env.push_back("XDG_CONFIG_HOME=" + folder_);
    pid_ = detail::spawn({"openbox", "--startup", "/usr/bin/touch " + ready}, env, -1);
    if (pid_ < 0) {
      why = "openbox did not start";
      return false;
    }
    const std::uint64_t until = detail::now_ms() + 15000;
    while (detail::now_ms() < until) {
      if (::access(ready.c_str(), F_OK) == 0) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why = "openbox ended at start";
        return false;
      }
      ::usleep(10000);
    }
    why = "openbox did not report that it runs";
    stop();
    return false;
  }

  void stop() {
    if (pid_ > 0) detail::stop(pid_, true);
    pid_ = -1;
    if (!folder_.empty()) {
      ::unlink((folder_ + "/ready").c_str());
      ::rmdir(folder_.c_str());
      folder_.clear();
    }
  }

 private:
  pid_t pid_ = -1;
  std::string folder_;
};

}  // namespace vkr::testing

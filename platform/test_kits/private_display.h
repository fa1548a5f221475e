// Runs a test of the window system on a virtual X display of its own: the test starts
// again in a child process with DISPLAY set to a fresh Xvfb server, so that it never
// meets the user's desktop or another test's windows. Xvfb picks a free display number
// itself (-displayfd), which stays sound when many tests start at once.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vkr::testing {

struct display_run {
  bool skipped = false;
  int status = -1;     // the child's exit code
  std::string output;  // its standard output and error
  std::string why;     // what went wrong or why it was skipped
};

inline bool on_private_display() { return std::getenv("VKR_PRIVATE_DISPLAY") != nullptr; }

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

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int out_fd, int keep_fd) {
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
  (void)keep_fd;  // inherited: it is the one descriptor opened without close-on-exec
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

// Runs the tests the filter names in a child on a new Xvfb server of the given screen.
inline display_run run_on_private_display(const std::string& filter,
                                          const std::string& screen = "1920x1080x24",
                                          std::uint32_t timeout_ms = 90000) {
  display_run run;
  if (!detail::in_path("Xvfb")) {
    run.skipped = true;
    run.why = "Xvfb is not installed (scripts/setup installs it); the test needs a display";
    return run;
  }
  int ready[2];
  if (::pipe(ready) != 0) {
    run.why = "no pipe";
    return run;
  }
  ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t server = detail::spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen",
                                      "0", screen, "-nolisten", "tcp", "-noreset"},
                                     env, -1, ready[1]);
  ::close(ready[1]);
  if (server < 0) {
    ::close(ready[0]);
    run.why = "Xvfb did not start";
    return run;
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
    detail::stop(server, false);
    run.why = "Xvfb did not report its display";
    return run;
  }
  number.resize(number.find('\n'));

  std::vector<std::string> child_env;
  for (const auto& v : env)
    if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        v.rfind("XAUTHORITY=", 0) != 0 && v.rfind("SDL_VIDEODRIVER=", 0) != 0)
      child_env.push_back(v);
  child_env.push_back("DISPLAY=:" + number);
  child_env.push_back("VKR_PRIVATE_DISPLAY=1");
  child_env.push_back("SDL_VIDEODRIVER=x11");
  child_env.push_back("SDL_AUDIODRIVER=dummy");

  char self[4096] = {};
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  int out[2];
  if (len <= 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    detail::stop(server, true);
    run.why = "cannot start the test again";
    return run;
  }
  const pid_t child = detail::spawn({std::string(self, static_cast<std::size_t>(len)),
                                     "--gtest_filter=" + filter, "--gtest_color=no"},
                                    child_env, out[1], -1);
  ::close(out[1]);
  bool timed_out = false;
  const std::uint64_t end = detail::now_ms() + timeout_ms;
  for (;;) {
    const std::uint64_t now = detail::now_ms();
    if (now >= end) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(end - now, 1000)));
    if (r <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const int status = child <= 0  ? -1
                     : timed_out ? detail::stop(child, false)
                                 : detail::wait_until(child, end);
  detail::stop(server, true);
  if (child <= 0) {
    run.why = "cannot start the test again";
  } else if (timed_out) {
    run.why = "the test ran out of time on the private display";
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
    if (run.status != 0) run.why = "the test failed on the private display";
  } else {
    run.why = "the test ended by a signal on the private display";
  }
  return run;
}

inline display_run run_current_test_on_private_display(const std::string& screen) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return run_on_private_display(std::string(info->test_suite_name()) + "." + info->name(), screen);
}

}  // namespace vkr::testing

// The first statement of a test that needs a display: outside the private display it
// runs the test there and reports its outcome (skipped without Xvfb); inside, the test
// goes on.
#define VKR_ON_PRIVATE_DISPLAY(screen)                                                \
  if (!::vkr::testing::on_private_display()) {                                        \
    const auto vkr_run = ::vkr::testing::run_current_test_on_private_display(screen); \
    if (vkr_run.skipped) GTEST_SKIP() << vkr_run.why;                                 \
    EXPECT_EQ(vkr_run.status, 0) << vkr_run.why << "\n" << vkr_run.output;            \
    return;                                                                           \
  }

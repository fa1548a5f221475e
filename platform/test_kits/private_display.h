// Runs a test of the window system on a virtual X display of its own: the test starts
// again in a child process with DISPLAY set to a fresh Xvfb server, so that it never
// meets the user's desktop or another test's windows; or in a child with no display.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/test_kits/xvfb_server.h"

namespace vkr::testing {

struct display_run {
  bool skipped = false;
  int status = -1;     // the child's exit code
  std::string output;  // its standard output and error
  std::string why;     // what went wrong or why it was skipped
};

inline bool on_private_display() { return std::getenv("VKR_PRIVATE_DISPLAY") != nullptr; }

// Runs the tests the filter names again in a child with the given environment.
inline display_run run_test_in_child(const std::string& filter,
                                     const std::vector<std::string>& child_env,
                                     std::uint32_t timeout_ms) {
  display_run run;
  char self[4096] = {};
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  int out[2];
  if (len <= 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    run.why = "cannot start the test again";
    return run;
  }
  const pid_t child = detail::spawn({std::string(self, static_cast<std::size_t>(len)),
                                     "--gtest_filter=" + filter, "--gtest_color=no"},
                                    child_env, out[1]);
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
  if (child <= 0) {
    run.why = "cannot start the test again";
  } else if (timed_out) {
    run.why = "the test ran out of time in its child";
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
    if (run.status != 0) run.why = "the test failed in its child";
  } else {
    run.why = "the test ended by a signal in its child";
  }
  return run;
}

// The environment without any display; marker names the child's run.
inline std::vector<std::string> environment_without_display(const char* marker) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (const std::string v = *e;
        v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        v.rfind("XAUTHORITY=", 0) != 0 && v.rfind("SDL_VIDEODRIVER=", 0) != 0)
      env.push_back(v);
  env.push_back(std::string(marker) + "=1");
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("SDL_AUDIODRIVER=dummy");
#if defined(__SANITIZE_THREAD__)
  // The OpenGL driver's threads are not instrumented, so its locks look like races.
  env.push_back("SDL_RENDER_DRIVER=software");
  // Without this the software renderer's window picture still goes through OpenGL.
  env.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
#endif
  return env;
}

// Runs the tests the filter names in a child on a new Xvfb server of the given screen,
// under the window manager when with_window_manager is set.
inline display_run run_on_private_display(const std::string& filter,
                                          const std::string& screen = "1920x1080x24",
                                          std::uint32_t timeout_ms = 90000,
                                          bool with_window_manager = false) {
  display_run run;
  if (!xvfb_server::installed()) {
    run.skipped = true;
    run.why = "Xvfb is not installed (scripts/setup installs it); the test needs a display";
    return run;
  }
  if (with_window_manager && !window_manager::installed()) {
    run.skipped = true;
    run.why = "openbox is not installed (scripts/setup installs it); the test needs a desktop";
    return run;
  }
  xvfb_server server;
  if (!server.start(screen, run.why)) {
    // No display could be made on this machine: that says nothing about the code.
    run.skipped = true;
    return run;
  }
  window_manager wm;
  if (with_window_manager && !wm.start(server.display(), run.why)) return run;
  std::vector<std::string> env = environment_without_display("VKR_PRIVATE_DISPLAY");
  env.push_back("DISPLAY=" + server.display());
  return run_test_in_child(filter, env, timeout_ms);
}

inline std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

inline display_run run_current_test_on_private_display(const std::string& screen,
                                                      bool with_window_manager = false) {
  return run_on_private_display(current_test_name(), screen, 90000, with_window_manager);
}

inline bool without_display() { return std::getenv("VKR_WITHOUT_DISPLAY") != nullptr; }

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

// The same on a desktop: the private display runs the window manager Openbox.
#define VKR_ON_PRIVATE_DESKTOP(screen)                                                      \
  if (!::vkr::testing::on_private_display()) {                                              \
    const auto vkr_run = ::vkr::testing::run_current_test_on_private_display(screen, true); \
    if (vkr_run.skipped) GTEST_SKIP() << vkr_run.why;                                       \
    EXPECT_EQ(vkr_run.status, 0) << vkr_run.why << "\n" << vkr_run.output;                  \
    return;                                                                                 \
  }

// The same for a test of what happens with no display at all: it runs in a child whose
// environment names none, so that the test process's own environment never changes.
#define VKR_WITHOUT_DISPLAY()                                                       \
  if (!::vkr::testing::without_display()) {                                         \
    const auto vkr_run = ::vkr::testing::run_test_in_child(                         \
        ::vkr::testing::current_test_name(),                                        \
        ::vkr::testing::environment_without_display("VKR_WITHOUT_DISPLAY"), 60000); \
    EXPECT_EQ(vkr_run.status, 0) << vkr_run.why << "\n" << vkr_run.output;          \
    return;                                                                         \
  }

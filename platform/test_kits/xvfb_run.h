// Runs the current test case again under a virtual X display made by xvfb-run, so that a
// window test needs no desktop and shows nothing on one. The re-run is bounded in time and
// ends together with its X server; when no display can be made the test is skipped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vkr::testing {

// Set in the re-run's environment.
inline constexpr const char* xvfb_child_variable = "VKR_XVFB_CHILD";

inline bool inside_xvfb() {
  const char* v = std::getenv(xvfb_child_variable);
  return v && *v;
}

enum class xvfb_outcome { passed, failed, skipped };

struct xvfb_report {
  xvfb_outcome outcome = xvfb_outcome::skipped;
  std::string output;  // the re-run's standard output and error, or why it did not run
};

namespace detail {

inline xvfb_report run_xvfb_once(const std::string& screen, const std::vector<std::string>& env,
                                 int timeout_ms) {
  xvfb_report report;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char log_name[] = "/tmp/vkr_xvfb_XXXXXX";
  const int log = ::mkstemp(log_name);
  if (log < 0) {
    report.output = "no log file for the re-run";
    return report;
  }
  // The program's own path: /proc/self/exe would name xvfb-run's shell by the time it runs.
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::vector<std::string> args = {"xvfb-run", "-a",  "-s", "-nolisten tcp -screen 0 " + screen,
                                   self,       filter};
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  vars.push_back(std::string(xvfb_child_variable) + "=1");
  for (const std::string& v : env) vars.push_back(v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, log, 1);
  posix_spawn_file_actions_adddup2(&files, log, 2);
  // A process group of its own, so that a re-run that overstays ends with its X server.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "xvfb-run", &files, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  ::close(log);
  if (spawned != 0) {
    ::unlink(log_name);
    report.output = "xvfb-run is not installed";
    return report;
  }
  int status = 0;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::ifstream in(log_name);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(log_name);
  report.output = text.str();
  // Enough of the end to say why; a whole run's log would bury it.
  if (report.output.size() > 4000)
    report.output = "..." + report.output.substr(report.output.size() - 4000);
  const bool started = report.output.find("[ RUN      ]") != std::string::npos;
  if (!started) {
    // xvfb-run or its X server gave up before the test ran: no display could be made.
    report.outcome = xvfb_outcome::skipped;
    if (!ended) report.output += "\n(no display within the time allowed)";
  } else if (!ended) {
    report.outcome = xvfb_outcome::failed;
    report.output += "\n(the test overstayed its time and was ended)";
  } else if (report.output.find("[  SKIPPED ]") != std::string::npos) {
    report.outcome = xvfb_outcome::skipped;
  } else {
    report.outcome =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 ? xvfb_outcome::passed : xvfb_outcome::failed;
  }
  return report;
}

}  // namespace detail

// Runs the current test under xvfb-run with a screen such as "1280x480x24" and the extra
// environment entries; waits at most timeout_ms. An X server that fails to start (another
// test took its display number at the same moment) is tried again.
inline xvfb_report rerun_under_xvfb(const std::string& screen,
                                    const std::vector<std::string>& env = {},
                                    int timeout_ms = 60000) {
  xvfb_report report;
  for (int attempt = 0; attempt < 3; ++attempt) {
    report = detail::run_xvfb_once(screen, env, timeout_ms);
    if (report.outcome != xvfb_outcome::skipped ||
        report.output.find("failed to start") == std::string::npos)
      break;
  }
  return report;
}

}  // namespace vkr::testing

// In a test body: re-runs the test under xvfb-run and reports its outcome as this test's,
// unless this already is the re-run, which goes on with the body.
#define VKR_RUN_UNDER_XVFB(screen, ...)                                                       \
  if (!::vkr::testing::inside_xvfb()) {                                                       \
    const auto vkr_report = ::vkr::testing::rerun_under_xvfb(screen, ##__VA_ARGS__);          \
    if (vkr_report.outcome == ::vkr::testing::xvfb_outcome::skipped)                          \
      GTEST_SKIP() << "no virtual display: " << vkr_report.output;                            \
    EXPECT_EQ(vkr_report.outcome, ::vkr::testing::xvfb_outcome::passed) << vkr_report.output; \
    return;                                                                                   \
  }

// Children start with the descriptor limit the process started with, however far it
// raised its own, by every way the program starts one; and with no signal blocked.
#include "platform/child_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/detached_process.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(pipe_end& out) {
  std::string text;
  char chunk[256];
  for (std::int64_t n; (n = out.read_some(chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

// Reads to the end and closes.
std::string read_descriptor(int fd) {
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

std::string file_text(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// Changes this test's own process: its soft descriptor limit, as a player started
// with a low one and raised for its server.
TEST(child_start, every_child_gets_the_descriptor_limit_the_process_started_with) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 1024)
    GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max << ": nothing to raise";
  limit.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const long raised = raise_descriptor_limit();
  ASSERT_GT(raised, 1024);

  const fs::path folder =
      fs::temp_directory_path() / ("vkr_child_limits_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string report = "ulimit -Sn";
  const struct {
    const char* way;
    std::function<std::string()> soft_limit;
  } ways[] = {
      {"a child over pipes",
       [&] {
         child_process child;
         if (child.start("/bin/sh", {"-c", report}) != 0) return std::string("no start");
         child.input().close();
         return read_all(child.output());
       }},
      {"a desktop program",
       [&] {
         std::vector<std::uint8_t> out;
         if (!detail::run_for_output({"sh", "-c", report}, 10000, 100, out)) return std::string();
         return std::string(out.begin(), out.end());
       }},
      {"a detached program",
       [&] {
         const fs::path noted = folder / "detached";
         if (start_detached("/bin/sh", {"-c", report + " > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                        noted.string()}) != 0)
           return std::string("no start");
         return file_text(noted) + "\n";
       }},
  };
  for (const auto& w : ways) EXPECT_EQ(w.soft_limit(), "1024\n") << w.way;
  // This process keeps its own.
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(static_cast<long>(limit.rlim_cur), raised);
  fs::remove_all(folder);
}

TEST(child_start, no_signal_of_ours_stays_blocked_or_ignored_in_the_child) {
  // What this process was started with ignoring (a start by nohup, or in the background of
  // a shell, ignores SIGHUP, SIGINT and SIGQUIT) is the child's too, as it would be after an
  // exec: only our own SIGPIPE goes back to its default.
  std::uint64_t inherited = 0;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:\t", 0) == 0) inherited = std::stoull(line.substr(8), nullptr, 16);
  }
  inherited &= ~(std::uint64_t{1} << (SIGPIPE - 1));
  char ignored_line[64];
  std::snprintf(ignored_line, sizeof ignored_line, "SigIgn:\t%016llx",
                static_cast<unsigned long long>(inherited));
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  child_setup setup;
  setup.standard[1] = out[1];
  setup.default_signals = {SIGPIPE};
  pid_t child = -1;
  ASSERT_EQ(
      start_child("/bin/grep", {"grep", "^Sig\\(Blk\\|Ign\\)", "/proc/self/status"}, setup, child),
      0);
  ::close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
  EXPECT_NE(text.find(ignored_line), std::string::npos) << text;

  // A program that is not there, or cannot run, is told apart before anything runs.
  EXPECT_EQ(start_child("/nonexistent/program", {"x"}, {}, child), ENOENT);
  EXPECT_EQ(start_child("/dev/null", {"x"}, {}, child), EACCES);
  EXPECT_EQ(child, -1);
  child_setup searched;
  searched.search_path = true;
  EXPECT_EQ(start_child("vkr-no-such-program", {"x"}, searched, child), ENOENT);
}

// Extra descriptors land on 3, 4, ... in their order, also where they stand on each other's
// numbers; the environment given is the child's.
TEST(child_start, extra_descriptors_and_the_environment_reach_the_child_in_place) {
  const bool low_free = ::fcntl(3, F_GETFD) < 0 && ::fcntl(4, F_GETFD) < 0;
  for (const bool swapped : {false, true}) {
    if (swapped && !low_free) continue;  // 3 and 4 are taken in this process
    // Every end well above 3 and 4 first, so that placing the swapped ones covers none.
    int first[2], second[2];
    for (int* ends : {first, second}) {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      for (int k = 0; k < 2; ++k) {
        const int high = ::fcntl(ends[k], F_DUPFD_CLOEXEC, 40);
        ::close(ends[k]);
        ends[k] = high;
      }
    }
    int a = first[1], b = second[1];
    if (swapped) {  // the one for 3 on 4 and the one for 4 on 3
      ASSERT_EQ(::dup3(a, 4, O_CLOEXEC), 4);
      ASSERT_EQ(::dup3(b, 3, O_CLOEXEC), 3);
      ::close(a);
      ::close(b);
      a = 4;
      b = 3;
    }
    char entry[] = "VKR_CHILD_WORD=kept";
    char* environment[] = {entry, nullptr};
    child_setup setup;
    setup.extra = {a, b};
    setup.environment = environment;
    pid_t child = -1;
    ASSERT_EQ(start_child("/bin/sh",
                          {"sh", "-c",
                           "echo one $VKR_CHILD_WORD >&3; echo two >&4; test ! -e /proc/self/fd/5"},
                          setup, child),
              0);
    ::close(a);
    ::close(b);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "swapped " << swapped;
    EXPECT_EQ(read_descriptor(first[0]), "one kept\n") << "swapped " << swapped;
    EXPECT_EQ(read_descriptor(second[0]), "two\n") << "swapped " << swapped;
  }
}

}  // namespace
}  // namespace vkr::platform

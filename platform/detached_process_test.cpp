/*
 * Starts a shell that touches a marker file, then polls for the file, because a successful start
 * returns without waiting for the program's work. The error results for a missing program and an
 * empty path follow.
 */
#include "platform/detached_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

TEST(detached_process, starts_outliving_program_and_reports_exec_errors) {
  EXPECT_EQ(own_program_path(), fs::canonical("/proc/self/exe").string());
  const fs::path mark = fs::temp_directory_path() / ("vkr_detached_" + std::to_string(::getpid()));
  fs::remove(mark);
  // The shell takes the first argument after the script as $0, so the path needs no quoting inside
  // the script text.
  ASSERT_EQ(start_detached("/bin/sh", {"-c", "touch \"$0\"", mark.string()}), 0);
  // Up to 300 waits of 10 ms, about three seconds.
  for (int i = 0; i < 300 && !fs::exists(mark); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(mark));
  fs::remove(mark);
  EXPECT_EQ(start_detached("/nonexistent/program", {}), ENOENT);
  EXPECT_EQ(start_detached("", {}), ENOENT);
}

}  // namespace
}  // namespace vkr::platform

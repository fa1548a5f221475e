/*
 * Checks the forwarding between two starts of the player, first on plain argument lists and lines,
 * then with real processes and a real socket folder. The two-process test forks a child that
 * forwards its line, while the parent claims the folder, polls for the line and runs it against a
 * recording host. The order matters there: the parent must hold the socket before the child
 * claims, and the child must be reaped before its exit code is judged.
 */
#include "shell/app/instance_forwarding.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "shell/app/app_test_kit.h"

namespace vkr::app {
namespace {

namespace fs = std::filesystem;

// Element 0 is the program's place, so a switch there yields 0, the same value as no switch at
// all. The last case shows that the whole argument must match, not its beginning.
TEST(instance_forwarding, switch_is_found_after_the_program) {
  EXPECT_EQ(forwarding_switch({"--attach", "a"}), 0u);
  EXPECT_EQ(forwarding_switch({"p", "a", "--use_existing_window"}), 2u);
  EXPECT_EQ(forwarding_switch({"p", "--attach_nf"}), 1u);
  EXPECT_EQ(forwarding_switch({"p", "--attachx"}), 0u);
}

TEST(instance_forwarding, an_exit_is_an_argument_after_the_program) {
  EXPECT_TRUE(asks_to_exit("velkaro --attach --exit"));
  EXPECT_TRUE(asks_to_exit("velkaro a.png --exit --play"));
  // The quotes keep the blank inside the program's path; split at the blank, "k/velkaro" would
  // count as an argument.
  EXPECT_TRUE(asks_to_exit("\"/opt/v k/velkaro\" --exit"));
  EXPECT_FALSE(asks_to_exit("--exit"));  // the program's own place
  EXPECT_FALSE(asks_to_exit("velkaro --attach --exit_fullscreen"));
  // Quoted, the trailing blank belongs to the argument, which then differs from "--exit".
  EXPECT_FALSE(asks_to_exit("velkaro --attach \"--exit \""));
  EXPECT_FALSE(asks_to_exit("velkaro --attach exit.vkrcmd"));
  EXPECT_FALSE(asks_to_exit(""));
}

// A second start, in a process of its own, hands its line to the first and ends with 0;
// the first gains the layer and stays in the background for "--attach_nf".
TEST(instance_forwarding, second_start_forwards_to_the_first) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("vkr_fwd_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string dir = folder.string() + "/";

  // Forked before any thread of this test runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit, so it neither goes on with the parent's tests nor runs exit
  // handlers it inherited.
  if (child == 0) {
    // Waits up to 500 times 10 ms, about five seconds, for the parent's socket. Without the wait
    // the child could claim the folder first and the roles would be swapped.
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      bool socket_found = false;
      for (const auto& entry : fs::directory_iterator(folder, error))
        socket_found |= entry.is_socket(error);
      if (socket_found) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    instance_start second = claim_or_forward({"velkaro", "--attach_nf", "/i/b c.exr"}, dir);
    ::_exit(second.forwarded && !second.server ? 0 : 1);
  }

  instance_start first = claim_or_forward({"velkaro", "--attach", "/i/a.exr"}, dir);
  ASSERT_FALSE(first.forwarded);
  ASSERT_TRUE(first.server);

  test::recording_host host;
  command_registry commands(
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); });
  // The forwarded line still carries its switch and runs like a start-up line, so a command of
  // that name that does nothing stands ready.
  commands.register_command(
      "attach_nf", [] {}, "");
  command_processor processor(host, commands);
  int lines = 0;
  // The line arrives at a time of its own, so the queue is polled until one call reports a line.
  for (int i = 0; i < 500 && lines == 0; ++i) {
    lines = process_forwarded_lines(*first.server, processor, host);
    if (!lines) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layer /i/b c.exr"}));
  EXPECT_EQ(host.front, 0);
  // The server goes before the folder that holds its socket.
  first.server.reset();
  fs::remove_all(folder);
}

TEST(instance_forwarding, start_without_switch_does_not_forward) {
  const fs::path folder = fs::temp_directory_path() / ("vkr_fwd2_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string dir = folder.string() + "/";
  instance_start first = claim_or_forward({"velkaro"}, dir);
  ASSERT_TRUE(first.server);
  // The first server is still alive here, so the second start gets neither a server nor a
  // forwarding and runs on its own.
  instance_start second = claim_or_forward({"velkaro", "/i/a.exr"}, dir);
  EXPECT_FALSE(second.forwarded);
  EXPECT_FALSE(second.server);
  first.server.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vkr::app

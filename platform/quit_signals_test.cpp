#include "platform/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

using namespace vkr::platform;

// Each case runs in a child of its own: the signals and the flag are the process's.
struct quit_signals : ::testing::Test {
  quit_signals() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The wake comes from the module's thread; the child's exit code says what it saw.
[[noreturn]] void signal_and_wait(int sig, bool wake_before) {
  std::mutex lock;
  std::condition_variable woken;
  int wakes = 0;
  const auto wake = [&] {
    std::lock_guard hold(lock);
    ++wakes;
    woken.notify_all();
  };
  catch_quit_signals();
  if (quit_signalled()) std::_Exit(10);
  if (wake_before) on_quit_signal(wake);
  ::raise(sig);
  if (!quit_signalled()) std::_Exit(11);
  // Set afterwards, the wake still comes, at once.
  if (!wake_before) on_quit_signal(wake);
  std::unique_lock hold(lock);
  if (!woken.wait_for(hold, std::chrono::seconds(5), [&] { return wakes > 0; })) std::_Exit(12);
  std::_Exit(0);
}

TEST_F(quit_signals, a_quit_signal_is_kept_and_wakes_the_waiting) {
  for (const int sig : {SIGTERM, SIGINT})
    for (const bool before : {true, false}) {
      SCOPED_TRACE(testing::Message() << "signal " << sig << (before ? " wake set before" : ""));
      EXPECT_EXIT(signal_and_wait(sig, before), testing::ExitedWithCode(0), "");
    }
}

TEST_F(quit_signals, a_second_signal_ends_the_program_at_once) {
  EXPECT_EXIT(
      {
        catch_quit_signals();
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

}  // namespace

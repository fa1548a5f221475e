#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace vkr::platform;

TEST(threads, auto_reset_event_releases_one_wait_per_set) {
  event e(event::reset_mode::automatic);
  EXPECT_FALSE(e.wait_for(0));
  e.set();
  EXPECT_TRUE(e.wait_for(0));
  EXPECT_FALSE(e.wait_for(0));  // taken by the first wait

  std::atomic<int> woken{0};
  thread a([&] {
    e.wait();
    ++woken;
  });
  thread b([&] {
    e.wait();
    ++woken;
  });
  // A set that finds the event already set adds nothing, so the second set
  // waits until the first has been taken.
  e.set();
  while (woken.load() == 0) std::this_thread::yield();
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(threads, manual_reset_event_stays_set_until_reset) {
  event e(event::reset_mode::manual);
  std::atomic<int> woken{0};
  {
    thread a([&] {
      e.wait();
      ++woken;
    });
    thread b([&] {
      e.wait();
      ++woken;
    });
    e.set();
  }  // destruction waits for both
  EXPECT_EQ(woken.load(), 2);
  EXPECT_TRUE(e.wait_for(0));
  EXPECT_TRUE(e.wait_for(0));
  e.reset();
  EXPECT_FALSE(e.wait_for(1));
  EXPECT_TRUE(event(event::reset_mode::manual, true).wait_for(0));
}

TEST(threads, an_exception_ends_only_its_thread) {
  recursive_lock lk;
  std::lock_guard<recursive_lock> outer(lk);
  std::lock_guard<recursive_lock> inner(lk);
  thread t([] { throw std::runtime_error("boom"); });
  t.join();
  EXPECT_FALSE(t.joinable());
  EXPECT_GE(processor_count(), 1u);
}

}  // namespace

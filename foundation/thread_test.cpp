#include "foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Signals once; waits with a bound so a broken thread fails the test instead of hanging it.
struct latch {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void set() {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
  }
};

// Sets its latch when the copy held by the task is destroyed.
struct on_destroy {
  std::shared_ptr<latch> l;
  ~on_destroy() {
    if (l) l->set();
  }
};

TEST(thread, task_runs_and_is_destroyed_on_its_thread_after_detach) {
  auto ran = std::make_shared<latch>();
  auto destroyed = std::make_shared<latch>();
  auto flag = std::make_shared<on_destroy>();
  flag->l = destroyed;
  {
    lib::thread t([ran, flag = std::move(flag)] { ran->set(); });
    EXPECT_TRUE(t.joinable());
    t.detach();
    EXPECT_FALSE(t.joinable());
  }  // destroying the detached object leaves the thread running
  EXPECT_TRUE(ran->wait());
  EXPECT_TRUE(destroyed->wait());
}

TEST(thread, a_throwing_task_does_not_end_the_process) {
  auto destroyed = std::make_shared<latch>();
  auto flag = std::make_shared<on_destroy>();
  flag->l = destroyed;
  lib::thread t([flag = std::move(flag)] { throw std::runtime_error("load failed"); });
  t.detach();
  EXPECT_TRUE(destroyed->wait());
}

TEST(thread, destroying_an_undetached_thread_ends_the_process) {
  EXPECT_DEATH({ lib::thread t([] {}); }, "");
}

}  // namespace

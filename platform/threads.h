// Threads, locks and events over the standard library, standing in for the
// platform's thread, critical-section and event objects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vkr::platform {

// Locks: a plain one, and one that its holder may take again (as the
// platform's critical sections allow).
using lock = std::mutex;
using recursive_lock = std::recursive_mutex;
using lock_guard = std::lock_guard<std::mutex>;

// An event that threads wait on. An auto-reset event releases one waiter per
// set() and then is clear again; a manual-reset event stays set, releasing
// every waiter, until reset().
class event {
 public:
  enum class reset_mode { automatic, manual };
  explicit event(reset_mode mode = reset_mode::automatic, bool initially_set = false);
  event(const event&) = delete;
  event& operator=(const event&) = delete;

  void set();
  void reset();
  // Waits until the event is set.
  void wait();
  // Waits at most ms milliseconds; true when the event was set (and, for an
  // auto-reset event, taken).
  bool wait_for(std::uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;  // guarded by mutex_
  const bool manual_;
};

// A thread running one function. An exception that leaves the function is
// reported on standard error and ends only that thread, never the process.
// Destroying a thread that is still joinable waits for it.
class thread {
 public:
  thread() = default;
  // Starts at once; throws std::system_error when the thread cannot start.
  explicit thread(std::function<void()> body);
  ~thread();
  thread(thread&&) noexcept = default;
  thread& operator=(thread&& other) noexcept;
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  bool joinable() const { return thread_.joinable(); }
  void join();
  // The thread runs on by itself.
  void detach();

 private:
  std::thread thread_;
};

// Number of processors the program may use (at least 1).
unsigned processor_count();

}  // namespace vkr::platform

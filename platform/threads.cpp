// Threads, locks and events over the standard library.
#include "platform/threads.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace vkr::platform {

event::event(reset_mode mode, bool initially_set)
    : set_(initially_set), manual_(mode == reset_mode::manual) {}

void event::set() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
  }
  // Notifying after the lock is released spares a woken thread from blocking on the mutex. One
  // wake is enough for an automatic event, since the first waiter to return clears the flag.
  if (manual_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void event::reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  set_ = false;
}

void event::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate covers a set() made before the wait and also spurious wake-ups.
  changed_.wait(hold, [this] { return set_; });
  // Still under the lock, so two waiters cannot both take one set().
  if (!manual_) set_ = false;
}

bool event::wait_for(std::uint32_t ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  // With ms 0 this just tests the flag.
  if (!changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return set_; }))
    return false;
  if (!manual_) set_ = false;
  return true;
}

namespace {

void run_body(const std::function<void()>& body) {
  // A thread catches everything at its top: an escaping exception would
  // otherwise end the whole program.
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread ended by an exception\n");
  }
}

}  // namespace

thread::thread(std::function<void()> body) : thread_(run_body, std::move(body)) {}

thread::~thread() {
  if (thread_.joinable()) thread_.join();
}

thread& thread::operator=(thread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would call std::terminate, so the old thread is waited
    // for first.
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void thread::join() {
  if (thread_.joinable()) thread_.join();
}

void thread::detach() {
  if (thread_.joinable()) thread_.detach();
}

unsigned processor_count() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown.
  return n ? n : 1;
}

}  // namespace vkr::platform

// The device event and its wait.
#include "viewer/output/device_signal.h"

namespace vkr::output {

void device_signal::set() {
  event_.set();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(hooks_lock_);
    if (waiting_) wake = wake_;
  }
  if (wake) wake();
}

wait_result device_signal::wait(std::uint32_t ms) {
  std::function<bool(std::uint32_t)> message_wait;
  {
    std::lock_guard<std::mutex> hold(hooks_lock_);
    message_wait = message_wait_;
    // Marked before the event is looked at, so that a set() after the look wakes us. A set
    // just before the look may wake us as well; that wake ends one later wait early, which
    // costs an idle tick without a new frame, never a missed one.
    waiting_ = static_cast<bool>(message_wait);
  }
  if (!message_wait) return event_.wait_for(ms) ? wait_result::device : wait_result::timeout;
  bool woken = false;
  const bool set_before = event_.wait_for(0);
  // set() wakes the message wait, so one wait serves both.
  if (!set_before) woken = message_wait(ms);
  {
    std::lock_guard<std::mutex> hold(hooks_lock_);
    waiting_ = false;
  }
  if (set_before || event_.wait_for(0)) return wait_result::device;
  return woken ? wait_result::input : wait_result::timeout;
}

void device_signal::set_message_wait(std::function<bool(std::uint32_t)> wait,
                                     std::function<void()> wake) {
  std::lock_guard<std::mutex> hold(hooks_lock_);
  message_wait_ = std::move(wait);
  wake_ = std::move(wake);
}

}  // namespace vkr::output

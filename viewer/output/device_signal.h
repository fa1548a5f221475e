// The device event: set by an output's own thread each time the device has taken a frame
// (or shown one), it ends the UI thread's wait at the end of an idle tick.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/threads.h"

namespace vkr::output {

enum class wait_result { device, input, timeout };

class device_signal {
 public:
  device_signal() = default;
  device_signal(const device_signal&) = delete;
  device_signal& operator=(const device_signal&) = delete;

  // Any thread.
  void set();
  // UI thread: waits at most ms for the device or, once a message wait is installed, for
  // input. The event resets when a wait takes it.
  wait_result wait(std::uint32_t ms);
  // The shell's message wait (true when input or wake ended it before its timeout) and the
  // call that ends it from another thread. Without them the wait ends only on the device
  // or the timeout.
  void set_message_wait(std::function<bool(std::uint32_t)> wait, std::function<void()> wake);

 private:
  platform::event event_{platform::event::reset_mode::automatic, false};
  std::mutex hooks_lock_;  // guards the hooks and waiting_, which the device threads read
  std::function<bool(std::uint32_t)> message_wait_;
  std::function<void()> wake_;
  // The UI thread is in the message wait: only then does set() wake it, so that a wake
  // left over from a set that the wait took directly does not end the next wait early.
  bool waiting_ = false;
};

}  // namespace vkr::output

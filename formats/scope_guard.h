// Runs a clean-up action when a scope ends, normally or by an exception; the
// codec formats declare one per resource so they are released in reverse order.
#pragma once

#include <utility>

namespace img {

template <class Action>
class scope_guard {
 public:
  explicit scope_guard(Action action) : action_(std::move(action)) {}
  ~scope_guard() { run(); }
  scope_guard(const scope_guard&) = delete;
  scope_guard& operator=(const scope_guard&) = delete;

  // Runs the action now (once); later calls and the destructor do nothing.
  void run() noexcept {
    if (armed_) {
      armed_ = false;
      action_();
    }
  }
  // Forgets the action: the caller has released the resource itself.
  void dismiss() noexcept { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace img

// A thread that runs a heap-held copy of a callable. Owners always detach; nothing
// waits for such a thread, which ends when its task returns.
#pragma once

#include <memory>
#include <thread>
#include <utility>

namespace lib {

class thread {
 public:
  class function {
   public:
    virtual ~function() = default;
    virtual void run() = 0;
  };

  template <class F>
  class function_impl final : public function {
   public:
    explicit function_impl(F f) : f_(std::move(f)) {}
    void run() override { f_(); }

   private:
    F f_;
  };

  template <class F>
  explicit thread(F f) : joinable_(true) {
    start(std::make_unique<function_impl<F>>(std::move(f)));
  }
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;
  // Ends the process when the owner forgot to detach, like a joinable std::thread.
  ~thread();

  bool joinable() const { return joinable_; }
  void detach() { joinable_ = false; }

 private:
  // Takes over the task; throws std::runtime_error when no thread can be created,
  // with the task already destroyed.
  void start(std::unique_ptr<function> task);

  std::thread handle_;
  bool joinable_;
};

}  // namespace lib

// Thread wrapper: the thread owns and deletes its task; a task that throws is
// reported and ends its thread, never the process.
#include "foundation/thread.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace lib {
namespace {

void thread_procedure(thread::function* raw) {
  std::unique_ptr<thread::function> task(raw);
  try {
    task->run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread task failed\n");
  }
}

}  // namespace

void thread::start(std::unique_ptr<function> task) {
  function* raw = task.get();
  try {
    handle_ = std::thread(thread_procedure, raw);
  } catch (const std::system_error&) {
    throw std::runtime_error("_beginthreadex failed");  // task is freed by its unique_ptr
  }
  task.release();  // the new thread owns it now
}

thread::~thread() {
  if (joinable_) std::terminate();
  if (handle_.joinable()) handle_.detach();
}

}  // namespace lib

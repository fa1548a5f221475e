// The answering threads: a few threads that take the work the request reader hands
// them (a request to answer, a frame to encode), started as work comes and ended when
// it has gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

#include "platform/threads.h"

namespace vkr::http {

class answer_pool {
 public:
  answer_pool() = default;
  // Ends every thread (shutdown).
  ~answer_pool();
  answer_pool(const answer_pool&) = delete;
  answer_pool& operator=(const answer_pool&) = delete;

  // At most most threads at once; beyond keep idle ones, one ends after idle_ms without
  // work. While stopped, every idle thread ends.
  void configure(std::size_t most, std::size_t keep, int idle_ms);
  void set_stopped(bool stopped);

  // Any thread: queues the task. A new thread only when every one is busy: starting and
  // ending a thread a request would cost more than answering a small file. False, with
  // nothing queued, when no thread runs and none can be started.
  bool run(std::function<void()> task);

  // Joins the threads that have ended by themselves.
  void join_ended();
  // Ends every thread once the tasks queued and running are done; a later run starts
  // threads again.
  void shutdown();

 private:
  struct worker {
    platform::thread thread;
    bool ended = false;  // guarded by lock_
  };
  void work(worker* self);

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::list<worker> workers_;
  std::size_t live_ = 0;  // threads not ended
  std::size_t idle_ = 0;
  std::size_t most_ = 64;
  std::size_t keep_ = 1;
  int idle_ms_ = 2000;
  bool stopped_ = true;
  bool ending_ = false;
};

}  // namespace vkr::http

// The answering threads and their queue.
#include "shell/http/answer_pool.h"

#include <chrono>
#include <exception>
#include <utility>

namespace vkr::http {

answer_pool::~answer_pool() { shutdown(); }

void answer_pool::configure(std::size_t most, std::size_t keep, int idle_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  most_ = most > 0 ? most : 1;
  keep_ = keep;
  idle_ms_ = idle_ms > 0 ? idle_ms : 1;
}

void answer_pool::set_stopped(bool stopped) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = stopped;
  }
  if (stopped) ready_.notify_all();
}

bool answer_pool::run(std::function<void()> task) {
  std::unique_lock<std::mutex> hold(lock_);
  if (ending_ && live_ == 0) return false;
  tasks_.push_back(std::move(task));
  if (!ending_ && idle_ < tasks_.size() && live_ < most_) {
    workers_.emplace_back();
    worker* w = &workers_.back();
    try {
      w->thread = platform::thread([this, w] { work(w); });
      ++live_;
    } catch (const std::exception&) {
      workers_.pop_back();
      // The threads there take it in their turn; with none it cannot run.
      if (live_ == 0) {
        tasks_.pop_back();
        return false;
      }
    }
  }
  hold.unlock();
  ready_.notify_one();
  return true;
}

void answer_pool::work(worker* self) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopped_ || ending_) break;
      ++idle_;
      const bool more = ready_.wait_for(hold, std::chrono::milliseconds(idle_ms_),
                                        [this] { return !tasks_.empty() || stopped_ || ending_; });
      --idle_;
      // Idle for a while, and more of them than are kept.
      if (!more && live_ > keep_) break;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    hold.unlock();
    task();
    task = nullptr;  // what it holds goes before the thread waits again
    hold.lock();
  }
  --live_;
  self->ended = true;
}

void answer_pool::join_ended() {
  std::list<worker> ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      const auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), workers_, it);
      it = next;
    }
  }
  // They have left their loop; joining waits only for them to return.
  for (worker& w : ended) w.thread.join();
}

void answer_pool::shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  ready_.notify_all();
  // A task may queue another (an answer its encoding): the threads that are left take it
  // before they end.
  std::list<worker> all;
  {
    std::lock_guard<std::mutex> hold(lock_);
    all.swap(workers_);
  }
  for (worker& w : all) w.thread.join();
  std::lock_guard<std::mutex> hold(lock_);
  // Tasks that came after the last thread ended are dropped unrun.
  tasks_.clear();
  ending_ = false;
}

}  // namespace vkr::http

// The four preload workers: a queue of tasks, one slot per worker, auto-reset wake-up
// events, and the stop at exit. preload_lock_ guards the queue, the slots, the stop
// flag, the preload resolution and the thread handles; it is never held while a frame
// loads, so cancelling and clearing never wait for a decode.
#include <omp.h>

#include <algorithm>

#include "cache/frame_cache.h"
#include "foundation/allocation.h"
#include "platform/clock.h"
#include "platform/threads.h"

using vkr::platform::event;

namespace {

thread_local bool preload_worker = false;

}  // namespace

bool frame_cache::on_preload_worker() { return preload_worker; }
void frame_cache::mark_preload_worker() { preload_worker = true; }

int frame_cache::worker_openmp_threads() {
  return std::max(1, static_cast<int>(vkr::platform::processor_count()) / worker_count);
}

void frame_cache::preload_set_resolution(std::int32_t resolution) {
  std::lock_guard lock(preload_lock_);
  preload_resolution_ = resolution;
}

void frame_cache::preload_start(const cache_layer& layer, std::int32_t first, std::int32_t last,
                                std::int32_t step) {
  {
    std::lock_guard lock(preload_lock_);
    if (stopping_) return;
  }
  // The copy is made outside the lock: copying a layer can take a while.
  auto task = std::make_shared<preload_task>();
  task->layer = layer.clone();
  task->layer->free_images();
  task->current = first;
  task->last = last;
  task->step = std::max(step, 1);  // a step below 1 would load one frame for ever
  task->alone = std::int64_t{last} - first <= task->step;
  std::lock_guard lock(preload_lock_);
  if (stopping_) return;
  queue_.push_back(std::move(task));
  for (int n = 0; n < worker_count; ++n) {
    try {
      if (!events_[n]) events_[n] = std::make_unique<event>(event::reset_mode::automatic);
      if (!ended_[n]) ended_[n] = std::make_unique<event>(event::reset_mode::manual);
      if (!threads_[n].joinable()) threads_[n] = std::thread([this, n] { worker(n); });
    } catch (const std::exception&) {
      // A worker that cannot start now is tried again by the next call.
    }
  }
  for (const auto& e : events_)
    if (e) e->set();
}

void frame_cache::clear_tasks() {
  std::vector<std::shared_ptr<preload_task>> gone;
  std::array<std::shared_ptr<preload_task>, worker_count> gone_slots;
  std::lock_guard lock(preload_lock_);
  gone.swap(queue_);
  gone_slots.swap(slots_);
}

void frame_cache::preload_clear_queue() { clear_tasks(); }

void frame_cache::preload_cancel_layer(const cache_layer& layer) {
  const std::int32_t id = layer.id();
  std::vector<std::shared_ptr<preload_task>> gone;
  std::lock_guard lock(preload_lock_);
  const auto of_layer = [id](const std::shared_ptr<preload_task>& t) {
    return t && t->layer->id() == id;
  };
  // The others keep their order.
  const auto kept = std::stable_partition(queue_.begin(), queue_.end(),
                                          [&](const auto& t) { return !of_layer(t); });
  gone.assign(std::make_move_iterator(kept), std::make_move_iterator(queue_.end()));
  queue_.erase(kept, queue_.end());
  for (auto& slot : slots_)
    if (of_layer(slot)) slot.reset();
}

void frame_cache::preload_stop(std::uint32_t first_wait_ms, std::uint32_t other_wait_ms) {
  {
    std::lock_guard lock(preload_lock_);
    stopping_ = true;
  }
  clear_tasks();
  std::array<std::thread, worker_count> threads;
  {
    std::lock_guard lock(preload_lock_);
    for (const auto& e : events_)
      if (e) e->set();
    for (int n = 0; n < worker_count; ++n) threads[n] = std::move(threads_[n]);
  }
  for (int n = 0; n < worker_count; ++n) {
    if (!threads[n].joinable()) continue;
    if (ended_[n]->wait_for(n == 0 ? first_wait_ms : other_wait_ms)) {
      threads[n].join();
    } else {
      // Still loading a frame: it runs on while the process ends. The cache that it
      // uses is not destroyed under it (the destructor waits for it instead).
      std::lock_guard lock(preload_lock_);
      threads_[n] = std::move(threads[n]);
    }
  }
}

void frame_cache::worker(int n) {
  try {
    run_worker(n);
  } catch (...) {
    // Only the lock or the event can fail here; the worker ends, the cache stays whole.
  }
  ended_[n]->set();
}

void frame_cache::run_worker(int n) {
  mark_preload_worker();
  // Four workers beside the viewer: each takes its share of the processors for the
  // parallel loops inside the decoders and conversions.
  omp_set_num_threads(worker_openmp_threads());
  std::unique_lock lock(preload_lock_);
  while (!stopping_) {
    // Whether fresh huge pages are cheaper here is measured once, by the first worker as
    // it wakes beside the others: the first picture comes from the heap, never from a
    // measurement. Later calls cost one question to the kernel. It runs before a task is
    // taken, so that a task cancelled meanwhile is not run afterwards.
    if (n == 0 && (slots_[n] || !queue_.empty())) {
      lock.unlock();
      lib::settle_plane_storage();
      lock.lock();
      if (stopping_) break;
    }
    std::shared_ptr<preload_task> task = slots_[n];
    if (!task && !queue_.empty()) {
      task = queue_.front();
      queue_.erase(queue_.begin());
      slots_[n] = task;
    }
    lock.unlock();
    if (task) {
      const std::int32_t load =
          recent_load(load_reuse_ms_ == 0 ? 0 : std::max(load_reuse_ms_, worker_load_reuse_ms));
      if (load < 100 - memory_limit()) {
        lock.lock();
        const std::int32_t resolution = preload_resolution_;
        lock.unlock();
        try {
          task->layer->preload_frame(task->current, resolution, task->alone);
        } catch (...) {
          // A layer's failure costs that frame only; the task goes on.
        }
        // Only this worker writes the task's position.
        const std::int64_t next = std::int64_t{task->current} + task->step;
        if (next >= task->last) {
          lock.lock();
          slots_[n].reset();
          lock.unlock();
        } else {
          task->current = static_cast<std::int32_t>(next);
        }
      } else {
        // Memory is tight: every worker stops preloading.
        clear_tasks();
      }
      vkr::platform::sleep_ms(2);
    } else {
      events_[n]->wait();
    }
    task.reset();  // the layer copy may go here, outside the lock
    lock.lock();
  }
}

std::size_t frame_cache::queued_tasks() {
  std::lock_guard lock(preload_lock_);
  return queue_.size();
}

std::size_t frame_cache::running_tasks() {
  std::lock_guard lock(preload_lock_);
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(),
                                                [](const auto& slot) { return slot != nullptr; }));
}

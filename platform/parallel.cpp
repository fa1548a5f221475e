// Parallel loops: a standing team of one thread more than the processors, which keeps
// libgomp's idle workers from spinning in every environment, and the team of the per-frame
// loops.
#include "platform/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace vkr::platform {

namespace {

// libgomp lets an idle worker spin 300,000 times before it sleeps unless the process runs
// more OpenMP threads than available processors, when it spins 100 times (its documented
// GOMP_SPINCOUNT rule). A spinning worker holds a processor that the decoders or other
// programs need: on a busy machine a frame team that spun took 100 times as long a frame.
// So a standing team of one thread more than the processors waits, asleep, for the life of
// the process: the count is the process's, so the workers of every team, whatever its size,
// then wait briefly. Its size once made; 0 before.
std::atomic<int> standing_team{0};

int make_standing_team() {
  const int team = omp_get_num_procs() + 1;
  std::promise<int> made;
  std::future<int> size = made.get_future();
  std::thread([team, &made] {
    int n = 0;
#pragma omp parallel num_threads(team) reduction(+ : n)
    n += 1;
    made.set_value(n);
    // The team's threads stay with this thread while it lives: it never ends.
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    never.wait(lock, [] { return false; });
  }).detach();
  return size.get();
}

}  // namespace

void set_parallel_wait_policy() {
  static const int team = make_standing_team();
  standing_team.store(team, std::memory_order_relaxed);
}

const char* parallel_wait_policy() {
  if (const char* p = std::getenv("OMP_WAIT_POLICY")) return p;
  if (std::getenv("GOMP_SPINCOUNT")) return "GOMP_SPINCOUNT";
  // A thread limit or dynamic teams may have kept the standing team from its size.
  return standing_team.load(std::memory_order_relaxed) > omp_get_num_procs()
             ? "brief: more threads than processors"
             : "";
}

namespace {

// The bound that no setting names: every processor. The per-frame loops are bound by memory
// bandwidth, which two threads nearly fill on a quiet machine, and on a busy one the scheduler
// gives each thread its share: the whole team then keeps the frame rate, and its chunked split
// keeps a late worker from holding back more than one chunk.
constexpr int default_frame_bound = 1 << 10;
std::atomic<int> frame_bound{default_frame_bound};

}  // namespace

int frame_threads() {
  // A caller that asked for fewer threads (a preload worker, a test) keeps its count. The
  // runtime asks the kernel for the processors at every call: once is enough per frame loop.
  static const int processors = omp_get_num_procs();
  const int available = std::min(processors, omp_get_max_threads());
  return std::clamp(frame_bound.load(std::memory_order_relaxed), 1, std::max(1, available));
}

void set_frame_threads(int bound) {
  frame_bound.store(bound > 0 ? bound : default_frame_bound, std::memory_order_relaxed);
}

int frame_chunk_rows(long long row_pixels) {
  constexpr long long chunk_pixels = 64 * 1024;
  if (row_pixels <= 0) return 1;
  return static_cast<int>(std::clamp<long long>(chunk_pixels / row_pixels, 1, 1 << 20));
}

}  // namespace vkr::platform

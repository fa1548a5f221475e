// Parallel loops: the team of the UI thread's per-frame loops, one thread more than the
// processors, which keeps libgomp's idle workers from spinning in every environment.
#include "platform/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace vkr::platform {

namespace {

// The UI thread's team once set_parallel_wait_policy ran: one more than the processors.
// libgomp lets an idle worker spin 300,000 times before it sleeps unless the process runs
// more OpenMP threads than available processors, when it spins 100 times (its documented
// GOMP_SPINCOUNT rule). A spinning worker holds a processor that the decoders or other
// programs need; on a busy machine a team that spins took 100 times the time per frame.
// The count of OpenMP threads is the process's, so the workers of every team then wait
// briefly, the preload workers' too.
std::atomic<int> policy_team{0};

int team_above_processors() { return omp_get_num_procs() + 1; }

}  // namespace

void set_parallel_wait_policy() {
  // A caller that asked for fewer threads (OMP_NUM_THREADS, a limit) keeps its count.
  const int team = team_above_processors();
  if (omp_get_max_threads() < omp_get_num_procs() || omp_get_thread_limit() < team ||
      omp_get_dynamic())
    return;
  omp_set_num_threads(team);
  // The team's threads are made now, so that they count from the first frame.
  int made = 0;
#pragma omp parallel num_threads(team) reduction(+ : made)
  made += 1;
  policy_team.store(made, std::memory_order_relaxed);
}

const char* parallel_wait_policy() {
  if (const char* p = std::getenv("OMP_WAIT_POLICY")) return p;
  if (std::getenv("GOMP_SPINCOUNT")) return "GOMP_SPINCOUNT";
  return policy_team.load(std::memory_order_relaxed) > omp_get_num_procs()
             ? "brief: more threads than processors"
             : "";
}

namespace {

// The bound that no setting names: every processor, plus the one thread that keeps the wait
// brief. The per-frame loops are bound by memory bandwidth, which two threads nearly fill on
// a quiet machine, and on a busy one the scheduler gives each thread its share: the whole
// team then keeps the frame rate, and its chunked split keeps a late worker from holding back
// more than one chunk.
constexpr int default_frame_bound = 1 << 10;
std::atomic<int> frame_bound{default_frame_bound};

}  // namespace

int frame_threads() {
  // A caller that asked for fewer threads (a preload worker, a test) keeps its count; the UI
  // thread's team is its own size, so that no loop shrinks it.
  const int own = std::min(team_above_processors(), omp_get_max_threads());
  return std::clamp(frame_bound.load(std::memory_order_relaxed), 1, std::max(1, own));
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

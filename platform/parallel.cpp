// Parallel loops: the wait policy that libgomp reads as it loads, put where it reads it before
// it does, and the team of the per-frame loops.
#include "platform/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace vkr::platform {

namespace {

// libgomp reads its environment in its constructor, and the C library sets the environment
// from the loader's array only in its own, after the executable's pre-initialisation array
// has run: a variable added there is lost. So while the libraries start, the policy stands
// in an entry of the loader's array that no library reads as it starts, and that entry is
// given back in the executable's first constructor, which runs after every library's.
char policy_entry[] = "OMP_WAIT_POLICY=passive";
char** loaded_environment = nullptr;
char** lent_slot = nullptr;
char* lent_entry = nullptr;

bool is_named(const char* entry, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// Runs with only the loader's work done: no allocation, no C++ run-time.
void lend_entry_to_policy(int, char**, char** envp) {
  if (!envp) return;
  for (char** e = envp; *e; ++e)
    if (is_named(*e, "OMP_WAIT_POLICY") || is_named(*e, "GOMP_SPINCOUNT")) return;
  // Shells' bookkeeping, which libraries leave alone. Without any of them the runtime keeps
  // its default.
  for (const char* name : {"_", "OLDPWD", "SHLVL", "LS_COLORS", "PWD"})
    for (char** e = envp; *e; ++e)
      if (is_named(*e, name)) {
        loaded_environment = envp;
        lent_slot = e;
        lent_entry = *e;
        *e = policy_entry;
        return;
      }
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const lend_entry)(int, char**, char**) = &lend_entry_to_policy;

[[gnu::constructor(101)]] void give_entry_back() {
  if (!lent_slot) return;
  if (environ == loaded_environment && *lent_slot == policy_entry) {
    *lent_slot = lent_entry;
  } else {
    // A library rebuilt the environment meanwhile: the lent variable goes back by name.
    const std::string entry(lent_entry);
    const std::size_t eq = entry.find('=');
    ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
  }
  lent_slot = nullptr;
  // Kept for the program's children, as the runtime now runs.
  ::setenv("OMP_WAIT_POLICY", "passive", 1);
}

}  // namespace

void set_parallel_wait_policy() {}

const char* parallel_wait_policy() {
  if (const char* p = std::getenv("OMP_WAIT_POLICY")) return p;
  return "";
}

namespace {

// The bound that no setting names: every processor. The per-frame loops are bound by
// memory bandwidth, which two threads nearly fill on a quiet machine, and on a busy one the
// scheduler gives each thread its share: the whole team then keeps the frame rate, and its
// chunked split keeps a late worker from holding back more than one chunk.
constexpr int default_frame_bound = 1 << 10;
std::atomic<int> frame_bound{default_frame_bound};

}  // namespace

int frame_threads() {
  // A caller that asked for fewer threads (a preload worker, a test) keeps its count.
  const int available = std::min(omp_get_num_procs(), omp_get_max_threads());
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

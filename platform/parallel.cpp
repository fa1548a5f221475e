// Parallel loops: a standing team of one thread more than the processors, which keeps
// libgomp's idle workers from spinning where the environment names no wait policy, and the
// team of the per-frame loops.
#include "platform/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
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

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether libgomp takes the value, as it reads it (spaces around it, any letter case):
// OMP_WAIT_POLICY "active" or "passive"; GOMP_SPINCOUNT "infinite", "infinity" or a decimal
// count with an optional k, M, G or T after it. It refuses the others with a message of its
// own and keeps its default.
bool wait_policy_taken(std::string_view value) {
  value = trimmed(value);
  return same_letters(value, "active") || same_letters(value, "passive");
}

bool spin_count_taken(std::string_view value) {
  value = trimmed(value);
  if (same_letters(value, "infinite") || same_letters(value, "infinity")) return true;
  const std::string text(value);
  char* end = nullptr;
  errno = 0;
  std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  std::string_view rest = trimmed(end);
  if (!rest.empty() && std::strchr("kKmMgGtT", rest.front()) != nullptr)
    rest = trimmed(rest.substr(1));
  return rest.empty();
}

// The same rule cuts a policy that the environment names: OMP_WAIT_POLICY=active to 1,000
// spins and GOMP_SPINCOUNT to 100. So where either variable is set the team is not made and
// libgomp's reading of them holds. What the environment names is read once, as libgomp read
// it when it was loaded (a variable set later changes neither): the variables it took,
// "libgomp's default" when it refused them all, and those it refused.
struct environment_policy {
  bool named = false;  // either variable is set
  std::string report;
};

const environment_policy& environment() {
  static const environment_policy policy = [] {
    environment_policy p;
    std::string taken, refused;
    const auto add = [](std::string& list, const std::string& item) {
      list += (list.empty() ? "" : ", ") + item;
    };
    const struct {
      const char* name;
      bool (*taken)(std::string_view);
    } variables[] = {{"OMP_WAIT_POLICY", wait_policy_taken}, {"GOMP_SPINCOUNT", spin_count_taken}};
    for (const auto& v : variables) {
      const char* value = std::getenv(v.name);
      if (!value) continue;
      p.named = true;
      if (v.taken(value))
        add(taken, std::string(v.name) + "=" + value);
      else
        add(refused, std::string(v.name) + "='" + value + "'");
    }
    if (p.named) p.report = taken.empty() ? "libgomp's default" : taken;
    if (!refused.empty()) p.report += " (libgomp refused " + refused + ")";
    return p;
  }();
  return policy;
}

int make_standing_team() {
  const int team = omp_get_num_procs() + 1;
  std::promise<int> made;
  std::future<int> size = made.get_future();
  // The promise moves into the thread, which outlives every use of it.
  std::thread([team, made = std::move(made)]() mutable {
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
  if (environment().named) return;
  static const int team = make_standing_team();
  standing_team.store(team, std::memory_order_relaxed);
}

const char* parallel_wait_policy() {
  const environment_policy& e = environment();
  if (e.named) return e.report.c_str();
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

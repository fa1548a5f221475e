// A background load for the benchmarks: busy threads at normal priority, twice the processor
// count, in a child process (the benchmark's own program started again with the flag below),
// so that the benchmark's CPU time leaves the load out. The child spins until its standard
// input closes, which the benchmark's end or death does.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/threads.h"

namespace bench {

inline constexpr const char* busy_load_flag = "--vkr_busy_load";

inline int busy_thread_count() { return 2 * static_cast<int>(vkr::platform::processor_count()); }

// Call first in main: true when this process is the load, which has then run until its input
// closed.
inline bool run_busy_load_if_asked(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], busy_load_flag) != 0) return false;
  const int n = std::atoi(argv[2]);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n && i < 1024; ++i)
    threads.emplace_back([&stop] {
      volatile std::uint64_t spins = 0;
      while (!stop.load(std::memory_order_relaxed)) spins = spins + 1;
    });
  vkr::platform::pipe_end in = vkr::platform::pipe_end::standard_input();
  char byte;
  while (in.read_some(&byte, 1) > 0) {
  }
  stop = true;
  for (auto& t : threads) t.join();
  return true;
}

// The load while the object lives.
class busy_load {
 public:
  explicit busy_load(bool on) {
    if (on) child_.start("/proc/self/exe", {busy_load_flag, std::to_string(busy_thread_count())});
  }
  ~busy_load() {
    if (!child_.started()) return;
    child_.input().close();
    if (!child_.wait_for(2000)) child_.kill();
  }
  busy_load(const busy_load&) = delete;
  busy_load& operator=(const busy_load&) = delete;
  bool running() const { return child_.started(); }

 private:
  vkr::platform::child_process child_;
};

// The machine's load average over the last minute, as uptime shows it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

}  // namespace bench

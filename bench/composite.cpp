// Compositing a BGRA layer over a BGRA frame at HD and UHD, by blend kind, opacity and thread
// count, in megapixels per second beside memcpy of the destination frame in the same run.
// Each blend case also copies its own destination planes on as many threads right after its
// timed loop and prints the blend's time over the copy's (x_memcpy), so that the ratio holds
// on a machine whose load changes while the benchmark runs, and the same ratio of the
// process's processor time (x_memcpy_cpu), which leaves out the time spent waiting for a
// processor on a busy machine.
#include "color/composite.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <vector>

#include "bench/bench_main.h"

namespace {

using clock_type = std::chrono::steady_clock;

const int sizes[][2] = {{1920, 1080}, {3840, 2160}};

img::image random_bgra(int w, int h, unsigned seed) {
  img::image im("BGRA", 8, w, h);
  std::mt19937 rng(seed);
  for (auto& plane : im.planes)
    for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
  return im;
}

// The layer, the frame it is blended onto and the frame its copy goes to, made once per size
// and kept, so that no case pays for another's set-up.
struct frames {
  img::image src, dst, copy;
};

frames& frames_of(int size) {
  static std::map<int, frames> made;
  auto found = made.find(size);
  if (found != made.end()) return found->second;
  const int w = sizes[size][0], h = sizes[size][1];
  return made[size] = {random_bgra(w, h, 1), random_bgra(w, h, 2), random_bgra(w, h, 3)};
}

void set_rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Copies count buffers of bytes each, one block of each per thread, in one parallel region.
void copy_in_blocks(const std::uint8_t* const* from, std::uint8_t* const* to, int count,
                    std::size_t bytes, int threads) {
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
  for (int t = 0; t < threads; ++t) {
    const std::size_t begin = bytes * t / threads, end = bytes * (t + 1) / threads;
    for (int i = 0; i < count; ++i) std::memcpy(to[i] + begin, from[i] + begin, end - begin);
  }
}

// The four planes of from into to.
void copy_planes(const img::image& from, img::image& to, int threads) {
  const std::uint8_t* a[4];
  std::uint8_t* b[4];
  for (int p = 0; p < 4; ++p) a[p] = from.planes[p].data(), b[p] = to.planes[p].data();
  copy_in_blocks(a, b, 4, from.planes[0].size(), threads);
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Args: size index, blend kind, opacity, threads (0 = all). Only the blend is in the timed
// loop: the frames exist and have been blended once before it starts, so that neither their
// first touch nor the start of the thread team is timed.
void composite_layer(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  const auto blend = static_cast<img::blend_type>(state.range(1));
  const int opacity = static_cast<int>(state.range(2));
  const int threads = state.range(3) ? static_cast<int>(state.range(3)) : omp_get_num_procs();
  frames& f = frames_of(static_cast<int>(state.range(0)));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  const auto run = [&] {
    img::composite(f.dst, f.src, {0, 0}, img::alpha_type::normal, blend,
                   img::depth_blend_type::ignore, opacity);
  };
  run();
  copy_planes(f.dst, f.copy, threads);
  const auto start = clock_type::now();
  const std::clock_t start_cpu = std::clock();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  const double blend_seconds = seconds_since(start);
  const std::clock_t blend_cpu = std::clock() - start_cpu;
  // The yardstick at once, as many copies as blends.
  const auto copy_start = clock_type::now();
  const std::clock_t copy_start_cpu = std::clock();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    copy_planes(f.dst, f.copy, threads);
    benchmark::ClobberMemory();
  }
  const double copy_seconds = seconds_since(copy_start);
  const std::clock_t copy_cpu = std::clock() - copy_start_cpu;
  omp_set_num_threads(saved);
  set_rate(state, double(w) * h);
  if (copy_seconds > 0) state.counters["x_memcpy"] = blend_seconds / copy_seconds;
  if (copy_cpu > 0) state.counters["x_memcpy_cpu"] = double(blend_cpu) / double(copy_cpu);
}

// The yardstick: one memcpy of the four destination planes.
void memcpy_destination(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  const std::size_t bytes = std::size_t(w) * h * 4;
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  set_rate(state, double(w) * h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The same copy cut into one block per thread of the pool, the yardstick of the all-threads
// figures.
void memcpy_destination_all_threads(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  const std::size_t bytes = std::size_t(w) * h * 4;
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  const int threads = omp_get_num_procs();
  const std::uint8_t* from = a.data();
  std::uint8_t* to = b.data();
  for (auto _ : state) {
    copy_in_blocks(&from, &to, 1, bytes, threads);
    benchmark::ClobberMemory();
  }
  set_rate(state, double(w) * h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(memcpy_destination_all_threads)->ArgName("size")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(memcpy_destination)->ArgName("size")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(composite_layer)
    ->ArgNames({"size", "blend", "opacity", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {100, 50}, {1, 0}})
    ->UseRealTime();

VKR_BENCHMARK_MAIN()

// Compositing a BGRA layer over a BGRA frame at HD and UHD, by blend kind, opacity and thread
// count, in megapixels per second beside memcpy of the destination frame in the same run.
#include "color/composite.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_main.h"

namespace {

const int sizes[][2] = {{1920, 1080}, {3840, 2160}};

img::image random_bgra(int w, int h, unsigned seed) {
  img::image im("BGRA", 8, w, h);
  std::mt19937 rng(seed);
  for (auto& plane : im.planes)
    for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
  return im;
}

void set_rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Args: size index, blend kind, opacity, threads (0 = all).
void composite_layer(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  const auto blend = static_cast<img::blend_type>(state.range(1));
  const int opacity = static_cast<int>(state.range(2));
  const int threads = state.range(3) ? static_cast<int>(state.range(3)) : omp_get_num_procs();
  const img::image src = random_bgra(w, h, 1);
  img::image dst = random_bgra(w, h, 2);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  for (auto _ : state) {
    img::composite(dst, src, {0, 0}, img::alpha_type::normal, blend, img::depth_blend_type::ignore,
                   opacity);
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(saved);
  set_rate(state, double(w) * h);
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
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
  const int threads = omp_get_num_procs();
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int t = 0; t < threads; ++t) {
      const std::size_t from = bytes * t / threads, to = bytes * (t + 1) / threads;
      std::memcpy(b.data() + from, a.data() + from, to - from);
    }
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

// Reference figure: memcpy of a 3840x2160 BGRA frame, the yardstick of the pixel benchmarks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_main.h"

static void memcpy_uhd_bgra(benchmark::State& state) {
  const std::size_t bytes = 3840u * 2160u * 4u;
  std::vector<unsigned char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(memcpy_uhd_bgra);

VKR_BENCHMARK_MAIN()

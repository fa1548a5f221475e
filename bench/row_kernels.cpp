// Row kernels (a blend, a copy, half to byte, the 3x3 matrix) beside memcpy of the bytes each
// one writes, at one 4096-pixel row and over a whole 3840x2160 frame; row_copy against
// memcpy from one row to beyond the caches.
#include "foundation/row_kernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "foundation/half_kernels.h"

namespace {

const std::size_t row = 4096;
const std::size_t frame = 3840u * 2160u;

// Bytes written per pixel by each kernel, so that memcpy copies the same amount.
void memcpy_bytes(benchmark::State& state, std::size_t bytes) {
  std::vector<unsigned char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void lerp_weighted(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> s(n, 200), w(n, 100), d(n, 30);
  for (auto _ : state) {
    img::row_lerp_weighted(s.data(), w.data(), d.data(), d.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void copy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> s(n, 200), d(n);
  for (auto _ : state) {
    img::row_copy(s.data(), d.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void half_to_byte(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::uint16_t>(0x3000 + (i & 0xFFF));
  std::vector<std::uint8_t> d(n);
  for (auto _ : state) {
    img::row_half_to_byte(s.data(), d.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void matrix3x3(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<float> x(n, 0.5f), y(n, 0.25f), z(n, 0.125f);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (auto _ : state) {
    img::planes_matrix3x3(x.data(), y.data(), z.data(), n, m);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 12));
}

void memcpy_1(benchmark::State& state) {
  memcpy_bytes(state, static_cast<std::size_t>(state.range(0)));
}
void memcpy_12(benchmark::State& state) {
  memcpy_bytes(state, static_cast<std::size_t>(state.range(0)) * 12);
}

// row_copy and memcpy of the same bytes, timed in turns, batch by batch: the ratio of the
// fastest batches is steady on a loaded machine, where figures of separate runs are not.
void copy_against_memcpy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::size_t calls = std::max<std::size_t>(1, (std::size_t(1) << 20) / n);
  std::vector<std::uint8_t> s(n, 200), d(n, 1);
  using clock = std::chrono::steady_clock;
  double best_copy = 1e30, best_memcpy = 1e30;
  const auto batch = [&](auto&& call) {
    const auto start = clock::now();
    for (std::size_t i = 0; i < calls; ++i) {
      call();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(clock::now() - start).count();
  };
  for (auto _ : state) {
    best_memcpy = std::min(best_memcpy, batch([&] { std::memcpy(d.data(), s.data(), n); }));
    best_copy = std::min(best_copy, batch([&] { img::row_copy(s.data(), d.data(), n); }));
  }
  state.counters["row_copy/memcpy"] = best_copy / best_memcpy;
  state.counters["memcpy_ns"] = best_memcpy / double(calls) * 1e9;
}

}  // namespace

BENCHMARK(copy_against_memcpy)
    ->RangeMultiplier(4)
    ->Range(4096, 32 << 20)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpy_1)->Arg(row)->Arg(frame);
BENCHMARK(lerp_weighted)->Arg(row)->Arg(frame);
BENCHMARK(copy)->Arg(row)->Arg(frame);
BENCHMARK(half_to_byte)->Arg(row)->Arg(frame);
BENCHMARK(memcpy_12)->Arg(row)->Arg(frame);
BENCHMARK(matrix3x3)->Arg(row)->Arg(frame);

VKR_BENCHMARK_MAIN()

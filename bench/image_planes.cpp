// Whole-plane fill and copy of the image record (parallel 1 KiB blocks with
// streaming stores) beside memset and memcpy of the same 3840x2160 plane.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_main.h"
#include "foundation/image.h"

namespace {

// One 8-bit plane of 3840 * 2160 = 8,294,400 bytes, the size in all four loops; their buffers are
// allocated before timing starts, so the rates leave allocation out.
constexpr std::size_t plane_bytes = 3840u * 2160u;

void fill_plane_uhd(benchmark::State& state) {
  img::plane_data plane(plane_bytes);
  // Unsigned, so it wraps from 255 to 0; each pass writes a value different from the last.
  std::uint8_t v = 0;
  for (auto _ : state) {
    img::fill_plane(plane, ++v);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plane_bytes));
}
// Wall time, since the main thread's CPU time would miss work done on other threads.
BENCHMARK(fill_plane_uhd)->UseRealTime();

void memset_uhd(benchmark::State& state) {
  img::plane_data plane(plane_bytes);
  std::uint8_t v = 0;
  for (auto _ : state) {
    std::memset(plane.data(), ++v, plane_bytes);
    // Makes the compiler treat the written memory as read, so that it keeps the stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plane_bytes));
}
BENCHMARK(memset_uhd)->UseRealTime();

void assign_plane_uhd(benchmark::State& state) {
  const img::plane_data src(plane_bytes, 7);
  img::plane_data dst(plane_bytes);
  for (auto _ : state) {
    img::assign_plane(dst, src);
    benchmark::ClobberMemory();
  }
  // Counts each copied byte once, though a copy both reads and writes it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plane_bytes));
}
BENCHMARK(assign_plane_uhd)->UseRealTime();

void memcpy_uhd(benchmark::State& state) {
  const img::plane_data src(plane_bytes, 7);
  img::plane_data dst(plane_bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), plane_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plane_bytes));
}
BENCHMARK(memcpy_uhd)->UseRealTime();

}  // namespace

VKR_BENCHMARK_MAIN()

// Rendering one second of 48 kHz 16-bit stereo from a decoded 16-bit stereo track at
// speeds 1 and 0.5, beside a memcpy of the same 192000 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/wave_context.h"
#include "bench/bench_main.h"

namespace {

// In bytes: 48000 frames * 2 channels * 2 bytes.
constexpr std::size_t second = 192000;

void memcpy_one_second(benchmark::State& state) {
  std::vector<std::uint8_t> a(second, 1), b(second);
  // ClobberMemory makes the compiler treat memory as read and changed, so writes pending at that
  // point are carried out in each iteration.
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), second);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * second));
}
BENCHMARK(memcpy_one_second)->Unit(benchmark::kMicrosecond);

void render_one_second(benchmark::State& state) {
  // Benchmark arguments are integers, so the speed comes in percent: 50 gives 0.5.
  const double speed = static_cast<double>(state.range(0)) / 100;
  std::vector<std::uint8_t> track(10 * second);
  for (std::size_t i = 0; i < track.size(); ++i) track[i] = static_cast<std::uint8_t>(i * 7);
  // Made once, outside the timed loop; track is moved from and must not be used afterwards.
  const wave_context_ptr w = make_wave_context({48000, 16, 2}, std::move(track));
  std::vector<std::uint8_t> out(second);
  for (auto _ : state) {
    w->render(2.0, speed, out.data(), out.size(), false);
    benchmark::ClobberMemory();
  }
  // Counts output bytes, whatever the speed, so the rate compares directly with the memcpy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * second));
}
BENCHMARK(render_one_second)
    ->Arg(100)
    ->Arg(50)
    ->ArgName("speed_percent")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

VKR_BENCHMARK_MAIN()

// R3D decode of a 4096x2160 frame through the fake kit library (which only copies a prepared
// frame out), log curve (a shift per sample) and linear curve (a table read per sample),
// beside memcpy of the kit's 16-bit output bytes: the difference is the player's side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "sources/r3d_context.h"

namespace {

constexpr int width = 4096, height = 2160;

r3d_context::pointer clip() {
  static r3d_context::pointer c = [] {
    std::int32_t code = 0;
    auto kit = r3d_kit::from_library(vkr::platform::library::open_file(VKR_FAKE_R3D_KIT));
    return r3d_context::create(kit, "bench.r3d,w=4096,h=2160,frames=2,plain=1", code);
  }();
  return c;
}

void decode(benchmark::State& state) {
  r3d_color_settings s;
  s.gamma_curve = static_cast<int>(state.range(0));
  img::image im;
  if (!r3d_context::decode_frame(clip(), 0, 0, false, s, im)) {
    state.SkipWithError("the fake kit did not decode");
    return;
  }
  for (auto _ : state) {
    r3d_context::decode_frame(clip(), 0, 0, false, s, im);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 6);
}
BENCHMARK(decode)->ArgName("curve")->Arg(9)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpy_kit_output(benchmark::State& state) {
  const std::size_t bytes = std::size_t{width} * height * 6;
  std::vector<unsigned char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(memcpy_kit_output)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VKR_BENCHMARK_MAIN()

// Composing a viewer frame from three cached layers (normal, screen blend, alpha source) at HD
// and UHD, frames per second on one thread and on all, beside a memcpy of the canvas per layer.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>

#include "viewer/compose_test_support.h"
#include "viewer/frame_composer.h"

namespace {

const int sizes[][2] = {{1920, 1080}, {3840, 2160}};

img::image random_picture(const char* letters, int w, int h, unsigned seed) {
  img::image im(letters, 8, w, h);
  im.center[0] = w / 2;
  im.center[1] = h / 2;
  std::mt19937 rng(seed);
  for (auto& plane : im.planes)
    for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
  return im;
}

void with_threads(int threads) { omp_set_num_threads(threads ? threads : omp_get_num_procs()); }

// Args: size index, threads (0 = all).
void compose_three_layers(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  with_threads(int(state.range(1)));
  vkr::test::fake_compose_state s;
  vkr::test::fake_painters painters;
  track_info& base = s.add_layer(random_picture("BGR", w, h, 1));
  track_info& screen = s.add_layer(random_picture("BGRA", w, h, 2));
  screen.blend_mode = img::blend_type::screen;
  screen.alpha_mode = img::alpha_type::normal;
  track_info& keyed = s.add_layer(random_picture("BGR", w, h, 3));
  keyed.alpha_source_id = base.id;
  keyed.alpha_source_channel = 1;
  keyed.alpha_mode = img::alpha_type::normal;
  img::image canvas("BGRAZ", 8, w, h);
  vkr::frame_composer composer(s, painters);
  for (auto _ : state) {
    composer.compose_frame(canvas, false, 0, 0);
    benchmark::DoNotOptimize(canvas.planes[0].data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: the canvas's five planes copied once per layer.
void memcpy_canvas_per_layer(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  img::image from = random_picture("BGRAZ", w, h, 4), to("BGRAZ", 8, w, h);
  for (auto _ : state) {
    for (int layer = 0; layer < 3; ++layer)
      for (int p = 0; p < 5; ++p)
        std::memcpy(to.planes[p].data(), from.planes[p].data(), from.planes[p].size());
    benchmark::DoNotOptimize(to.planes[0].data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(compose_three_layers)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(memcpy_canvas_per_layer)
    ->Args({0})
    ->Args({1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

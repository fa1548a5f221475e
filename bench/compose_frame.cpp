// Composing a viewer frame from three cached layers (normal, screen blend, alpha source) at HD
// and UHD, alone and as the viewer paints it with its guides (grid, mask, safe areas, the
// selected layer's frame, the info bar), frames per second on one thread and on all, beside a
// memcpy of the canvas per layer.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>

#include "viewer/compose_test_support.h"
#include "viewer/frame_composer.h"
#include "viewer/preview_area.h"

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

void add_three_layers(vkr::test::fake_compose_state& s, int w, int h) {
  track_info& base = s.add_layer(random_picture("BGR", w, h, 1));
  track_info& screen = s.add_layer(random_picture("BGRA", w, h, 2));
  screen.blend_mode = img::blend_type::screen;
  screen.alpha_mode = img::alpha_type::normal;
  track_info& keyed = s.add_layer(random_picture("BGR", w, h, 3));
  keyed.alpha_source_id = base.id;
  keyed.alpha_source_channel = 1;
  keyed.alpha_mode = img::alpha_type::normal;
}

// Args: size index, threads (0 = all).
void compose_three_layers(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  with_threads(int(state.range(1)));
  vkr::test::fake_compose_state s;
  vkr::test::fake_painters painters;
  add_three_layers(s, w, h);
  img::image canvas("BGRAZ", 8, w, h);
  vkr::frame_composer composer(s, painters);
  for (auto _ : state) {
    composer.compose_frame(canvas, false, 0, 0);
    benchmark::DoNotOptimize(canvas.planes[0].data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole viewer paint with every guide on. Args: size index, threads (0 = all).
void paint_view_with_overlays(benchmark::State& state) {
  const int w = sizes[state.range(0)][0], h = sizes[state.range(0)][1];
  with_threads(int(state.range(1)));
  vkr::test::fake_compose_state s;
  add_three_layers(s, w, h);
  s.grid = true;
  s.mask = 1;
  s.safe = 1;
  s.mask_sz = {w / 2, h / 2};
  s.selected = 0;
  s.infobar = true;
  vkr::null_frame_output output;
  vkr::preview_hooks hooks;
  vkr::preview_area viewer(s, output, hooks);
  viewer.layer_drag_active = true;  // the selection frame and crop margins show
  img::image canvas("BGRAZ", 8, w, h), output_image;
  for (auto _ : state) {
    viewer.draw_view(canvas, output_image, 0, 0);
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
    ->ArgsProduct({{0, 1}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(paint_view_with_overlays)
    ->ArgsProduct({{0, 1}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(memcpy_canvas_per_layer)
    ->Args({0})
    ->Args({1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Headless playback of a composition of three 3840x2160 layers whose frames the cache holds:
// the clock's advance, every layer's per-frame fetch and compositing into a 4K canvas, in
// frames per second on all threads and on one; beside one memcpy of the canvas per layer in the
// same run.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cache/frame_cache.h"
#include "color/composite.h"
#include "foundation/image.h"
#include "layers/track_info.h"
#include "state/state.h"

namespace {

constexpr int width = 3840;
constexpr int height = 2160;
constexpr int layer_count = 3;
constexpr int frames_per_layer = 2;

img::image random_frame(const char* channels, unsigned seed) {
  std::mt19937 random(seed);
  img::image frame(channels, 8, width, height);
  for (auto& plane : frame.planes)
    for (auto& v : plane) v = static_cast<std::uint8_t>(random());
  return frame;
}

// Layer n: a two-frame sequence in the cache (no files: a cached frame is never read). The
// bottom one is opaque, the middle one half transparent, the top one has an alpha channel.
track_info cached_layer(int n) {
  track_info l;
  l.kind = track_info::st_sequence;
  l.path = "/bench/plate" + std::to_string(n) + "/";
  for (int i = 0; i < frames_per_layer; ++i)
    l.file_names.push_back("plate." + std::to_string(i) + ".dpx");
  l.source_frame_count = frames_per_layer;
  l.frame_states.assign(frames_per_layer, 0);
  l.width = width;
  l.height = height;
  l.visible = true;
  if (n == 1) l.opacity = 50;
  if (n == 2) l.alpha_mode = img::alpha_type::normal;
  for (int i = 0; i < frames_per_layer; ++i) {
    // Frames of their own, so that no frame is read while another one's bytes are still hot.
    const img::image frame =
        random_frame(n == 2 ? "BGRA" : "BGR", static_cast<unsigned>(n * frames_per_layer + i));
    const frame_key key =
        make_cache_request(l.frame_name(i), {}, l.r3d_resolution, {}, cache_full, l.transfer);
    shared_image cached = new_cache_image(frame);
    cached->path = key.path;
    cache_store(key, cached);
    cache_touch_image(cached);
  }
  return l;
}

void label(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());  // items per second: frames per second
  state.SetLabel(std::to_string(omp_get_max_threads()) + " threads");
}

// Arg: threads of the parallel loops (0: all).
void headless_playback(benchmark::State& state) {
  const int saved = omp_get_max_threads();
  if (state.range(0) != 0) omp_set_num_threads(static_cast<int>(state.range(0)));
  vkr::state s;
  for (int n = 0; n < layer_count; ++n) s.add_layer(cached_layer(n), false);
  s.play_forward();
  img::image canvas("BGR", 8, width, height);
  for (auto _ : state) {
    s.advance(0.04, false);  // one frame at 25 fps: the layers alternate their two frames
    canvas.fill_bgra(0, 0, 0, 0);
    for (std::size_t i = s.layer_count(); i-- > 0;) {
      track_info& l = s.layer_at(i);
      const img::image* p = l.frame_image(s.display_frame(), s.cache_resolution(),
                                          s.caching_disabled(), s.layer_view());
      if (!p) {
        state.SkipWithError("no picture");
        break;
      }
      img::composite(canvas, *p, {width / 2, height / 2}, l.alpha_mode, l.blend_mode, l.depth_mode,
                     l.opacity);
    }
    benchmark::DoNotOptimize(canvas.planes[0].data());
  }
  label(state);
  omp_set_num_threads(saved);
  cache_clear();
}

// The yardstick: one memcpy of the canvas's three planes per layer.
void memcpy_canvas_per_layer(benchmark::State& state) {
  const std::size_t bytes = std::size_t(width) * height * 3;
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    for (int n = 0; n < layer_count; ++n) {
      std::memcpy(b.data(), a.data(), bytes);
      benchmark::ClobberMemory();
    }
  }
  label(state);
}

BENCHMARK(headless_playback)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_canvas_per_layer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

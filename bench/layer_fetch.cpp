// The layer's fetch of a cached 3840x2160 8-bit frame, with the default and with a graded
// correction, in frames per second on all threads; beside the frame cache's own hit fetch of
// the same frames and the display conversion alone, measured in the same run. The layer
// alternates between two cached frames, so every fetch goes through the cache.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <string>

#include "cache/frame_cache.h"
#include "color/transfer.h"
#include "foundation/channel_view.h"
#include "foundation/image.h"
#include "layers/layer_state.h"
#include "layers/track_info.h"

namespace {

constexpr int frame_width = 3840;
constexpr int frame_height = 2160;

class still_state : public layer_state {
 public:
  double display_frame() const override { return 0; }
  std::int32_t cache_resolution() const override { return cache_full; }
  bool caching_disabled() const override { return false; }
};

img::image random_frame() {
  std::mt19937 random(3);
  img::image frame("BGR", 8, frame_width, frame_height);
  for (int c = 0; c < 3; ++c)
    for (auto& v : frame.planes[c]) v = static_cast<std::uint8_t>(random());
  return frame;
}

void grade(img::transfer& t) {
  t.set_gamma(0, 120);
  t.set_gain(2, 90);
  t.set_saturation(1, 130);
}

// A two-frame sequence whose frames the cache holds (no files: a cached frame is never read).
struct cached_sequence {
  track_info layer;
  frame_key keys[2];

  explicit cached_sequence(bool graded) {
    layer.kind = track_info::st_sequence;
    layer.path = "/bench/plate/";
    layer.file_names = {"plate.0001.dpx", "plate.0002.dpx"};
    layer.source_frame_count = 2;
    layer.frame_states.assign(2, 0);
    if (graded) {
      grade(layer.transfer);
      layer.rebuild_transfers();
    }
    const img::image frame = random_frame();
    for (int i = 0; i < 2; ++i) {
      keys[i] = make_cache_request(layer.frame_name(i), {}, 2, {}, cache_full, layer.transfer);
      shared_image cached = new_cache_image(frame);
      cached->path = keys[i].path;
      cache_store(keys[i], cached);
      cache_touch_image(cached);
    }
  }
  ~cached_sequence() { cache_clear(); }
};

void label(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());  // items per second: frames per second
  state.SetLabel(std::to_string(omp_get_max_threads()) + " threads");
}

// arg: 0 default correction, 1 graded.
void layer_fetch(benchmark::State& state) {
  cached_sequence s(state.range(0) != 0);
  const still_state ui;
  int i = 0;
  for (auto _ : state) {
    const img::image* shown = s.layer.frame_image(i ^= 1, cache_full, false, ui);
    if (!shown) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(shown);
  }
  label(state);
}

// The cache's own hit fetch of the same frames into a picture of the caller's.
void cache_hit_fetch(benchmark::State& state) {
  cached_sequence s(state.range(0) != 0);
  shared_image out;
  int i = 0;
  for (auto _ : state) {
    load_file_image(s.keys[i ^= 1], false, s.layer.transfer, vkr::view_rgb, out);
    benchmark::DoNotOptimize(out.get());
  }
  label(state);
}

// The display conversion alone, of the frame into a picture of the caller's.
void display_conversion(benchmark::State& state) {
  img::transfer t;
  if (state.range(0) != 0) grade(t);
  const img::image frame = random_frame();
  img::image out;
  for (auto _ : state) {
    convert_for_display(out, frame, t, vkr::view_rgb);
    benchmark::DoNotOptimize(out.planes[0].data());
  }
  label(state);
}

BENCHMARK(layer_fetch)->Arg(0)->Arg(1)->ArgName("graded")->UseRealTime();
BENCHMARK(cache_hit_fetch)->Arg(0)->Arg(1)->ArgName("graded")->UseRealTime();
BENCHMARK(display_conversion)->Arg(0)->Arg(1)->ArgName("graded")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

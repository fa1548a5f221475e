// Painting 20 track rows of 1000-frame sequences, every other frame cached, on a 1920 x 1080
// interface canvas (what every tick of playback costs the rows), beside one fill of the rows'
// rectangle.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include "color/draw.h"
#include "state/state.h"
#include "state/state_test_support.h"
#include "timeline/track_area.h"

namespace {

constexpr int width = 1920, height = 1080, rows = 20;
constexpr int top = height - rows * 20 - 74;

img::image make_canvas() {
  img::image c("BGRAZ", 8, width, height);
  c.fill_bgraz(0, 0, 0, 0, 0);
  return c;
}

void fill_rows_rectangle(benchmark::State& state) {
  auto canvas = make_canvas();
  for (auto _ : state) {
    ui::fill_rect(canvas, {0, top + 67, width, height}, {255, 43, 62, 84});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(fill_rows_rectangle)->Unit(benchmark::kMicrosecond);

void paint_track_rows(benchmark::State& state) {
  state_testing::fake_shell shell;
  state_testing::fake_layers layers;
  vkr::state s{&shell, &layers};
  for (int i = 0; i < rows; ++i) {
    track_info l = state_testing::timed_layer(0, 1000);
    l.kind = track_info::st_sequence;
    l.source_frame_count = 1000;
    l.length_scale = 1;
    l.frame_states.resize(1000);
    for (std::size_t f = 0; f < 1000; ++f)
      l.frame_states[f] = f % 2 ? track_info::fs_available : track_info::fs_missing;
    s.add_layer(l, false);
  }
  s.set_length(1000, false);
  vkr::timeline::track_area area{s, 67, std::nullopt};
  auto canvas = make_canvas();
  for (auto _ : state) {
    area.paint(canvas, {width / 2, top});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(paint_track_rows)->Unit(benchmark::kMicrosecond);

}  // namespace

VKR_BENCHMARK_MAIN()

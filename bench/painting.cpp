// Painting on a 3840x2160 canvas: a soft 200-pixel brush stroke of 100 stamps (at the
// viewer's 5 % spacing, 10 pixels apart), with and without the undo copy of its start, and
// erasing through a full-frame mask; beside a memcpy of the canvas in the same run.
#include "state/painting.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_main.h"
#include "state/state.h"

namespace {

constexpr int width = 3840, height = 2160;

track_info brush_layer() {
  track_info l;
  l.kind = track_info::st_brush;
  l.source_frame_count = 1;
  l.length_scale = 100;
  l.visible = true;
  l.width = width;
  l.height = height;
  l.frame_states.assign(1, 0);
  l.canvas.create("BGRA", 8, width, height);
  l.canvas.center[0] = width / 2;
  l.canvas.center[1] = height / 2;
  return l;
}

struct painting_state {
  vkr::state s;
  painting_state() {
    s.add_layer(brush_layer(), false);
    s.set_brush_size(200);
    s.set_brush_softness(100);
    s.set_brush_color({200, 40, 120, 220});
  }
  void stroke() {
    // A diagonal so that all four quarter-pixel columns and rows come up.
    for (int i = 0; i < 100; ++i) s.paint_brush_at({-500.0 + i * 10.25, -200.0 + i * 4.5}, false);
  }
};

void brush_stroke_100_stamps(benchmark::State& st) {
  painting_state p;
  p.stroke();  // builds the stamps
  for (auto _ : st) {
    p.stroke();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(brush_stroke_100_stamps)->Unit(benchmark::kMillisecond);

void brush_stroke_with_undo_copy(benchmark::State& st) {
  painting_state p;
  p.stroke();
  for (auto _ : st) {
    p.s.brush_stroke_begin();
    p.stroke();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(brush_stroke_with_undo_copy)->Unit(benchmark::kMillisecond);

void erase_full_frame_mask(benchmark::State& st) {
  img::image canvas("BGRA", 8, width, height);
  canvas.fill_bgra(200, 150, 100, 255);
  img::image mask("L", 8, width, height);
  for (std::size_t i = 0; i < mask.planes[0].size(); ++i)
    mask.planes[0][i] = static_cast<std::uint8_t>(i % 7);  // a little each time
  mask.center[0] = width / 2;
  mask.center[1] = height / 2;
  for (auto _ : st) {
    vkr::erase_with_mask(canvas, mask, {width / 2, height / 2});
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * width * height * 4);
}
BENCHMARK(erase_full_frame_mask)->Unit(benchmark::kMillisecond);

void memcpy_canvas(benchmark::State& st) {
  const std::size_t bytes = std::size_t{width} * height * 4;
  std::vector<unsigned char> a(bytes, 1), b(bytes);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(memcpy_canvas)->Unit(benchmark::kMillisecond);

}  // namespace

VKR_BENCHMARK_MAIN()

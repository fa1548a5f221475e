// Drawing one 40-character line at 48 pixels into an HD canvas, in microseconds, plain and
// with outline and shadow, beside painting the same line's finished coverage mask once (the
// blend alone) in the same run; on one thread and on the whole worker pool.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>

#include "bench/bench_main.h"
#include "color/draw.h"
#include "color/text_render.h"

namespace {

const std::u16string line = u"The quick brown fox jumps over a lazy do";  // 40 characters
const lib::color white{255, 255, 255, 255};
const lib::color black{255, 0, 0, 0};
const lib::color none{0, 0, 0, 0};

text::font_ptr font_48() { return text::create_font("Arial", 48, false, false, false); }

// Runs the pixel rows on the given number of threads (0: all) while it lives.
struct pool_size {
  int saved = omp_get_max_threads();
  explicit pool_size(std::int64_t threads) {
    omp_set_num_threads(threads ? static_cast<int>(threads) : omp_get_num_procs());
  }
  ~pool_size() { omp_set_num_threads(saved); }
};

void draw_line(benchmark::State& state) {
  const auto f = font_48();
  const bool decorated = state.range(0) != 0;
  const pool_size threads(state.range(1));
  img::image canvas("BGRA", 8, 1920, 1080);
  for (auto _ : state) {
    text::draw_text(line, 0, *f, canvas, {960, 540}, white, 1, 1, decorated ? black : none,
                    decorated ? black : none);
    benchmark::ClobberMemory();
  }
}

// The yardstick: the line's mask, rasterised once before the loop, painted once per pass.
void paint_line_mask(benchmark::State& state) {
  const auto f = font_48();
  const auto face = text::open(*f);
  const int w = face->text_width(line) + 16, h = face->metrics().height;
  img::image mask("A", 8, w, h);
  face->draw(line, mask.planes[0].data(), w, h, w);
  const pool_size threads(state.range(0));
  img::image canvas("BGRA", 8, 1920, 1080);
  for (auto _ : state) {
    ui::draw_mask(canvas, mask, {960 - w / 2, 540 - h / 2}, {white, 0});
    benchmark::ClobberMemory();
  }
  state.counters["px"] = double(w) * h;
}

void measure_line(benchmark::State& state) {
  const auto f = font_48();
  for (auto _ : state) benchmark::DoNotOptimize(text::measure_text(line, 0, *f));
}

BENCHMARK(draw_line)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"outline_shadow", "threads"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(paint_line_mask)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMicrosecond);
BENCHMARK(measure_line)->Unit(benchmark::kMicrosecond);

}  // namespace

VKR_BENCHMARK_MAIN()

// The per-frame work of the external outputs on a 1920x1080 composed frame: the push source's
// centred bottom-up copy with one buffer fill, the NewTek card's U Y V Y fields at 720x486, beside
// a memcpy of the frame's three planes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "foundation/image.h"
#include "viewer/output/rtme_output.h"
#include "viewer/output/stream32.h"

namespace {

using namespace vkr::output;

const img::image& frame() {
  static const img::image f = [] {
    img::image i("BGRA", 8, 1920, 1080);
    for (int p = 0; p < 4; ++p)
      for (std::size_t k = 0; k < i.planes[p].size(); ++k)
        i.planes[p][k] = static_cast<std::uint8_t>(k * (p + 3));
    return i;
  }();
  return f;
}

void push_source_queue_and_fill_1920x1080(benchmark::State& state) {
  video_format format;
  make_video_format(1920, 1080, 2500, format);
  stream32 source(format, nullptr, true);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(format.image_size));
  std::int32_t slot = 0;
  for (auto _ : state) {
    source.queue(slot++, frame(), state.range(0) != 0);
    buffer_times t;
    source.fill_buffer(buffer.data(), buffer.size(), t);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 3);
}

void uyvy_fields_720x486(benchmark::State& state) {
  std::vector<std::uint8_t> out(720 * 2);
  const img::image& f = frame();
  for (auto _ : state) {
    for (int y = 0; y < 486; ++y) {
      const std::size_t from = static_cast<std::size_t>(y + 297) * 1920 + 600;
      pack_uyvy_row(&f.planes[0][from], &f.planes[1][from], &f.planes[2][from], out.data(), 720);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 720 * 486 * 3);
}

// The reference: the three colour planes copied as they are.
void memcpy_planes_1920x1080(benchmark::State& state) {
  std::vector<std::uint8_t> out(1920 * 1080);
  for (auto _ : state) {
    for (int p = 0; p < 3; ++p) std::memcpy(out.data(), frame().planes[p].data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 3);
}

}  // namespace

BENCHMARK(push_source_queue_and_fill_1920x1080)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(uyvy_fields_720x486)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_planes_1920x1080)->Unit(benchmark::kMillisecond);
VKR_BENCHMARK_MAIN()

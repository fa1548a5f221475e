// DNG decoding and development of a 20-megapixel lossless-JPEG Bayer file
// (made here) from memory, on one thread and on all, with the peak memory of a
// read, beside memcpy of the developed picture's bytes and the creation of a
// new picture. The render stage alone is measured on the same file's decoded
// negative.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "formats/dng/color_spec.h"
#include "formats/dng/dng_info.h"
#include "formats/dng/negative.h"
#include "formats/dng/test_dng_fixture.h"
#include "formats/dng_fmt.h"
#include "formats/dng_render.h"
#include "foundation/image.h"

namespace {

// A 20-megapixel sensor of 3:2.
constexpr std::uint32_t width = 5472, height = 3648;
constexpr std::size_t picture_bytes = std::size_t(width) * height * 3 * 2;

const std::vector<std::uint8_t>& file() {
  static const std::vector<std::uint8_t> bytes = [] {
    img::dng::testing::dng_fixture d;
    d.cfa = true;
    d.width = width;
    d.height = height;
    d.bits = 14;
    d.white_level = 16383;
    d.black_level = {256};
    d.compression = 7;
    d.tile_width = d.tile_length = 256;
    d.samples.resize(std::size_t(width) * height);
    // A gradient with texture, and a saturated stripe.
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
      const std::size_t x = i % width, y = i / width;
      d.samples[i] =
          x > width * 7 / 8 ? 16383 : std::uint16_t((x * 3 + y * 2 + i % 7 * 31) % 16000);
    }
    d.color_matrix = {0.9, -0.3, -0.05, -0.4, 1.2, 0.2, -0.1, 0.2, 0.6};
    d.as_shot_neutral = {0.5, 1, 0.7};
    return img::dng::testing::build_dng(d);
  }();
  return bytes;
}

// Peak resident memory above the level before f runs, in bytes: the kernel's
// high-water mark is reset first (0 when the system cannot reset it).
template <class F>
std::int64_t peak_memory_of(F f) {
  auto status = [](const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key))) * 1024;
    return 0LL;
  };
  malloc_trim(0);
  const std::int64_t before = status("VmRSS:");
  const bool reset = bool(std::ofstream("/proc/self/clear_refs") << "5");
  f();
  return reset ? status("VmHWM:") - before : 0;
}

struct thread_count {
  explicit thread_count(int n) : saved(omp_get_max_threads()) {
    omp_set_num_threads(n ? n : omp_get_num_procs());
  }
  ~thread_count() { omp_set_num_threads(saved); }
  int saved;
};

void dng_read(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = file();
  const thread_count threads(int(state.range(0)));
  auto read = [&] {
    img::image im;
    img::dng::memory_stream s(bytes.data(), bytes.size());
    img::read_dng(im, s, "bench.dng");
    benchmark::ClobberMemory();
  };
  const std::int64_t peak = peak_memory_of(read);
  for (auto _ : state) read();
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["picture_MB"] = double(picture_bytes) / 1e6;
  state.counters["threads"] = omp_get_max_threads();
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(dng_read)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void dng_render(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = file();
  const thread_count threads(int(state.range(0)));
  img::dng::memory_stream s(bytes.data(), bytes.size());
  const img::dng::dng_info info(s);
  const img::dng::negative negative(info);
  auto render = [&] {
    img::image im;
    img::render_dng(negative, im, 0, 0, 0, img::dng::linear_srgb_space());
    benchmark::ClobberMemory();
  };
  const std::int64_t peak = peak_memory_of(render);
  for (auto _ : state) render();
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["threads"] = omp_get_max_threads();
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(dng_render)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpy_picture(benchmark::State& state) {
  std::vector<std::uint8_t> b(picture_bytes), c(picture_bytes, 1);
  for (auto _ : state) {
    std::memcpy(b.data(), c.data(), picture_bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(memcpy_picture)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the render pays before its first band: a new picture, zero-filled
// into freshly mapped pages.
void create_picture(benchmark::State& state) {
  for (auto _ : state) {
    img::image im;
    im.create("BGR", 16, std::int32_t(width), std::int32_t(height));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(create_picture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VKR_BENCHMARK_MAIN()

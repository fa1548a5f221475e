// DNG decoding and development of a 3000x2000 Bayer file (uncompressed and
// lossless JPEG) from memory, beside memcpy of the file's bytes and of the
// developed picture's bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "formats/dng/color_spec.h"
#include "formats/dng/test_dng_fixture.h"
#include "formats/dng_fmt.h"
#include "foundation/image.h"

namespace {

constexpr std::uint32_t width = 3000, height = 2000;

const std::vector<std::uint8_t>& file(std::uint32_t compression) {
  static std::vector<std::uint8_t> files[2];
  std::vector<std::uint8_t>& f = files[compression == 7];
  if (f.empty()) {
    img::dng::testing::dng_fixture d;
    d.cfa = true;
    d.width = width;
    d.height = height;
    d.bits = 14;
    d.white_level = 16383;
    d.compression = compression;
    if (compression == 7) d.bits = 14;
    d.samples.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < d.samples.size(); ++i)
      d.samples[i] = std::uint16_t((i * 37 + i / width * 11) % 16000);
    d.color_matrix = {0.9, -0.3, -0.05, -0.4, 1.2, 0.2, -0.1, 0.2, 0.6};
    d.as_shot_neutral = {0.5, 1, 0.7};
    d.tile_width = compression == 7 ? 256 : 0;
    d.tile_length = compression == 7 ? 256 : 0;
    f = img::dng::testing::build_dng(d);
  }
  return f;
}

void dng_read(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = file(std::uint32_t(state.range(0)));
  img::image im;
  for (auto _ : state) {
    img::dng::memory_stream s(bytes.data(), bytes.size());
    img::read_dng(im, s, "bench.dng");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(dng_read)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpy_file_and_picture(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = file(1);
  const std::size_t picture = std::size_t(width) * height * 3 * 2;
  std::vector<std::uint8_t> a(bytes.size()), b(picture), c(picture, 1);
  for (auto _ : state) {
    std::memcpy(a.data(), bytes.data(), bytes.size());
    std::memcpy(b.data(), c.data(), picture);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(memcpy_file_and_picture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

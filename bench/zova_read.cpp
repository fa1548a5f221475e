// Reads one 1920x1080 frame of a tiled movie (JPEG tiles of 128 x 128) on one thread and
// on all, in frames per second, beside plain libjpeg decoding the same tiles one after
// another on one thread. The movie is written by the test writer.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "sources/zova_context.h"
#include "sources/zova_test_writer.h"

namespace {

namespace fs = std::filesystem;

struct fixture {
  std::string path;
  std::vector<std::vector<std::uint8_t>> tiles;
  fixture() {
    zova_testing::movie_spec m;
    m.width = 1920;
    m.height = 1080;
    m.tile_width = m.tile_height = 128;
    m.quality = 90;
    zova_testing::frame_spec f;
    f.picture = zova_testing::ramp_picture(m.width, m.height, 1);
    m.frames = {f};
    m.tamper = [this](std::size_t, std::size_t, std::vector<std::uint8_t>& jpeg) {
      tiles.push_back(jpeg);
    };
    path = (fs::temp_directory_path() / ("vkr_bench_" + std::to_string(::getpid()) + ".zova"))
               .string();
    const std::vector<std::uint8_t> bytes = zova_testing::write_movie(m).bytes;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  ~fixture() { std::remove(path.c_str()); }
};

fixture& movie() {
  static fixture f;
  return f;
}

void read_frame(benchmark::State& state, int threads) {
  int code = 0;
  const zova_context_ptr z = zova_open_shared(movie().path, code);
  if (!z) {
    state.SkipWithError("open failed");
    return;
  }
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  zova_frame frame;
  for (auto _ : state)
    if (zova_read_frame(z.get(), 0, frame) != 0) state.SkipWithError("read failed");
  omp_set_num_threads(before);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void zova_frame_1920x1080_one_thread(benchmark::State& state) { read_frame(state, 1); }
void zova_frame_1920x1080_all_threads(benchmark::State& state) { read_frame(state, 0); }

// The reference: the same tiles through plain libjpeg, one after another.
void libjpeg_same_tiles_one_thread(benchmark::State& state) {
  const auto& tiles = movie().tiles;
  for (auto _ : state)
    for (const auto& t : tiles) {
      std::uint32_t w = 0, h = 0;
      benchmark::DoNotOptimize(zova_testing::decode_jpeg(t, w, h).data());
    }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(zova_frame_1920x1080_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zova_frame_1920x1080_all_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libjpeg_same_tiles_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

VKR_BENCHMARK_MAIN()

// Reads frame sequences from files on disk, as the frame cache does, and prints
// frames per second and MB per second beside memcpy of the same bytes.
// The fixtures are written by the benchmark with the system's own writers.
// The block-read cases compare the two modes of the DPX and YUV fast path:
// unbuffered (O_DIRECT) and one large ordinary read with a sequential hint,
// each from the page cache ("warm") and from the device ("cold").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "platform/direct_read.h"

namespace {

namespace fs = std::filesystem;
using vkr::platform::block_read_mode;

constexpr int dpx_frames = 8;
constexpr int dpx_width = 2048, dpx_height = 1556;
constexpr std::int64_t dpx_plane_bytes = std::int64_t{dpx_width} * dpx_height * 4;

const fs::path& fixture_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vkr_bench_frames_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct remove_fixtures {
  ~remove_fixtures() {
    std::error_code ec;
    fs::remove_all(fixture_dir(), ec);
  }
} remove_at_exit;

// A 10-bit DPX sequence written by our writer from an 8-bit gradient.
const std::vector<std::string>& dpx_sequence() {
  static const std::vector<std::string> paths = [] {
    img::image picture("BGR", 8, dpx_width, dpx_height);
    for (int p = 0; p < 3; ++p)
      for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
        picture.planes[p][i] = static_cast<std::uint8_t>((i % dpx_width) * (p + 1) / 9 + i / 97);
    std::vector<std::string> list;
    for (int f = 0; f < dpx_frames; ++f) {
      picture.frame_number = 1000 + f;
      list.push_back((fixture_dir() / ("seq." + std::to_string(1000 + f) + ".dpx")).string());
      img::export_image(picture, list.back().c_str());
    }
    return list;
  }();
  return paths;
}

void report(benchmark::State& state, std::int64_t bytes_per_frame) {
  state.SetItemsProcessed(state.iterations());  // items/s = frames/s
  state.SetBytesProcessed(state.iterations() * bytes_per_frame);
}

void dpx_read(benchmark::State& state) {
  const auto& paths = dpx_sequence();
  img::image frame;
  std::size_t n = 0;
  for (auto _ : state) {
    img::import_image(frame, paths[n++ % paths.size()].c_str());
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  report(state, dpx_plane_bytes);
}

// The fast path alone: the pixel block of each frame read into an image plane.
void dpx_block(benchmark::State& state, block_read_mode mode, bool cold) {
  const auto& paths = dpx_sequence();
  img::image frame("U", 32, dpx_width, dpx_height);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& path = paths[n++ % paths.size()];
    if (cold) {
      state.PauseTiming();
      vkr::platform::drop_cached_pages(path);
      state.ResumeTiming();
    }
    if (!vkr::platform::read_block(path, 2048, frame.planes[0].data(), dpx_plane_bytes, mode)) {
      state.SkipWithError("the file system refuses this read mode");
      break;
    }
    benchmark::DoNotOptimize(frame.planes[0].data());
  }
  report(state, dpx_plane_bytes);
}

// The reference: memcpy of one frame's bytes.
void memcpy_frame(benchmark::State& state) {
  std::vector<std::uint8_t> from(dpx_plane_bytes, 1), to(dpx_plane_bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  report(state, dpx_plane_bytes);
}

BENCHMARK(memcpy_frame)->Name("memcpy/2048x1556x4")->UseRealTime();
BENCHMARK(dpx_read)->Name("dpx/read/2048x1556/default")->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, direct_warm, block_read_mode::direct, false)
    ->Name("dpx/block/direct/warm")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, sequential_warm, block_read_mode::sequential, false)
    ->Name("dpx/block/sequential/warm")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, direct_cold, block_read_mode::direct, true)
    ->Name("dpx/block/direct/cold")
    ->UseRealTime();
BENCHMARK_CAPTURE(dpx_block, sequential_cold, block_read_mode::sequential, true)
    ->Name("dpx/block/sequential/cold")
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

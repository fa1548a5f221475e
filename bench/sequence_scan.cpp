// Recognising a render folder of 10,000 and 100,000 numbered files as one sequence, beside
// a bare std::filesystem listing of the same folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bench/fixture_folder.h"
#include "formats/format.h"
#include "foundation/image.h"
#include "layers/image_sequence.h"
#include "layers/track_info.h"

namespace {

// One folder per size, made once: the first frame a real picture, the others empty files
// (recognition reads only the first image).
const bench::fixture_folder& folder_of(std::int64_t files) {
  static std::map<std::int64_t, std::unique_ptr<bench::fixture_folder>> made;
  auto& f = made[files];
  if (!f) {
    f = std::make_unique<bench::fixture_folder>("vkr_sequence_scan_" + std::to_string(files));
    img::image p("BGR", 8, 4, 3);
    p.fill_bgra(1, 2, 3, 0);
    for (std::int64_t k = 1; k <= files; ++k) {
      const std::string name = frame_file_name("shot_??????.png", static_cast<std::int32_t>(k));
      const std::string path = (f->path() / name).string();
      if (k == 1)
        img::export_image(p, path.c_str());
      else
        std::ofstream(path, std::ios::binary);
    }
  }
  return *f;
}

void filesystem_listing(benchmark::State& state) {
  const auto& f = folder_of(state.range(0));
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.path()))
      n += e.path().filename().string().size() != 0;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(filesystem_listing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void scan_into_sequence(benchmark::State& state) {
  const auto& f = folder_of(state.range(0));
  const std::string pattern = (f.path() / "shot_??????.png").string();
  for (auto _ : state) {
    track_info layer;
    const bool ok = scan_sequence(pattern, layer, 25, img::alpha_type::normal, false, "");
    if (!ok || layer.source_frame_count != state.range(0)) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(layer.file_names.data());
  }
}
BENCHMARK(scan_into_sequence)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

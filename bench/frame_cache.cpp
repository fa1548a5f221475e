// The frame cache: a cached fetch with 1,000 and 10,000 frames held, the move to the
// front alone, one memory-load reading; and the preload of a 200-frame 1920x1080
// sequence (half RGBA EXR PIZ and 10-bit DPX, written here) by one worker and by four,
// beside a plain loop that reads the same frames on one thread.
// VKR_BENCH_FRAMES sets the sequence length (default 200).
#include "cache/frame_cache.h"

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "bench/fixture_folder.h"
#include "color/transfer.h"
#include "formats/exr_fmt.h"
#include "formats/format.h"
#include "foundation/channel_view.h"
#include "foundation/image.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

namespace fs = std::filesystem;

// ---- cached fetches -------------------------------------------------------------

// A cache holding n small 8-bit frames, every one held by the list.
struct filled_cache {
  frame_cache cache;
  std::vector<frame_key> keys;
  img::transfer plain;

  filled_cache(int n, std::uint32_t reuse_ms) : cache(nullptr, reuse_ms) {
    for (int i = 0; i < n; ++i) {
      keys.push_back(make_cache_request(
          "/shots/sq010/sh0420/comp/v012/sh0420_comp_v012." + std::to_string(100000 + i) + ".dpx",
          {}, 0, {}, cache_full, plain));
      shared_image image = new_cache_image(img::image("BGR", 8, 4, 4));
      image->path = keys.back().path;
      cache.store(keys.back(), image);
      cache.touch_image(image);
    }
  }
};

// The layer's cached fetch: look-up, touch (with its pressure check) and the display
// picture, which for an 8-bit frame with a neutral transfer is the cached one itself.
void cached_fetch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  filled_cache f(n, static_cast<std::uint32_t>(state.range(1)));
  shared_image out;
  std::size_t i = 0;
  for (auto _ : state) {
    // A stride through the keys, as playback of several layers walks them.
    f.cache.load_file_image(f.keys[(i += 7919) % n], false, f.plain, vkr::view_rgb, out);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// The move to the front alone.
void touch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  filled_cache f(n, frame_cache::default_load_reuse_ms);
  std::size_t i = 0;
  for (auto _ : state) f.cache.touch(f.keys[(i += 7919) % n]);
  state.SetItemsProcessed(state.iterations());
}

// The map look-up alone, for reference.
void find(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  filled_cache f(n, frame_cache::default_load_reuse_ms);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.cache.find(f.keys[(i += 7919) % n]));
  state.SetItemsProcessed(state.iterations());
}

void memory_load(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vkr::platform::memory_load_percent());
  state.SetItemsProcessed(state.iterations());
}

// arg 1: the reuse time of a memory reading in ms (0: every touch measures).
BENCHMARK(cached_fetch)->ArgsProduct({{1000, 10000}, {2, 0}})->ArgNames({"frames", "reuse_ms"});
BENCHMARK(touch)->Arg(1000)->Arg(10000)->ArgName("frames");
BENCHMARK(find)->Arg(1000)->Arg(10000)->ArgName("frames");
BENCHMARK(memory_load);

// ---- preload throughput -----------------------------------------------------------

int width = 1920, height = 1080;

int frame_count() {
  const char* v = std::getenv("VKR_BENCH_FRAMES");
  const int n = v ? std::atoi(v) : 200;
  return n > 0 ? n : 200;
}

const bench::fixture_folder fixtures("vkr_bench_cache");
const fs::path& fixture_dir() { return fixtures.path(); }

// Gradients with fine noise, so that the codecs have real work.
std::uint8_t sample(int x, int y, int c, std::uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) * 255 / (width + height) +
                                   (noise >> 29));
}

// Eight distinct frames, copied to make the sequence: the decode work is the same.
std::vector<std::string> sequence(const std::string& extension, const std::string& stem = "",
                                  int count = frame_count()) {
  std::vector<std::string> distinct;
  std::uint32_t noise = 12345;
  for (int f = 0; f < 8; ++f) {
    const std::string path =
        (fixture_dir() / (stem + "d" + std::to_string(f) + "." + extension)).string();
    if (extension == "exr") {
      std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          Imf::Rgba& p = pixels[std::size_t(y) * width + x];
          p.r = sample(x, y, 2, noise) / 255.f;
          p.g = sample(x, y, 1, noise) / 255.f;
          p.b = sample(x, y, 0, noise) / 255.f;
          p.a = x < width / 2 ? 1.f : 0.5f;
        }
      Imf::Header header(width, height);
      header.compression() = Imf::PIZ_COMPRESSION;
      Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGBA);
      out.setFrameBuffer(pixels.data(), 1, width);
      out.writePixels(height);
    } else {
      img::image picture("BGR", 8, width, height);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            picture.planes[c][std::size_t(y) * width + x] = sample(x, y, c, noise);
      img::export_image(picture, path.c_str());  // 10-bit codes
    }
    distinct.push_back(path);
  }
  std::vector<std::string> frames;
  for (int f = 0; f < count; ++f) {
    frames.push_back(
        (fixture_dir() / (stem + "seq." + std::to_string(1000 + f) + "." + extension)).string());
    fs::copy_file(distinct[f % 8], frames.back(), fs::copy_options::overwrite_existing);
  }
  return frames;
}

const std::vector<std::string>& frames(const std::string& extension) {
  static const std::vector<std::string> exr = sequence("exr");
  static const std::vector<std::string> dpx = sequence("dpx");
  return extension == "exr" ? exr : dpx;
}

// Page faults of the whole process so far: fresh memory is paid for on first touch.
double minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// A sequence layer as the preload workers see it.
class sequence_layer : public cache_layer {
 public:
  sequence_layer(frame_cache& cache, const std::vector<std::string>& paths,
                 std::atomic<int>& loaded)
      : cache_(cache), paths_(paths), loaded_(loaded) {}
  std::int32_t id() const override { return 1; }
  std::unique_ptr<cache_layer> clone() const override {
    return std::make_unique<sequence_layer>(*this);
  }
  void free_images() override {}
  void preload_frame(std::int32_t s, std::int32_t resolution) override {
    cache_.preload_file_image(
        make_cache_request(paths_[static_cast<std::size_t>(s)], {}, 0, {}, resolution, transfer_),
        transfer_);
    ++loaded_;
  }
  bool is_r3d() const override { return false; }
  bool read_source_frame(std::int32_t, img::image&) override { return false; }
  bool decode_r3d_reduced(std::int32_t, std::int32_t, img::image&) override { return false; }

 private:
  frame_cache& cache_;
  const std::vector<std::string>& paths_;
  std::atomic<int>& loaded_;
  img::transfer transfer_;
};

// One task over the sequence (one worker), or four interleaved ones (four workers).
void preload(benchmark::State& state, const char* extension, int tasks) {
  const auto& paths = frames(extension);
  const int n = static_cast<int>(paths.size());
  img::set_exr_thread_count(static_cast<int>(state.range(0)));
  frame_cache cache(nullptr, frame_cache::default_load_reuse_ms);
  std::atomic<int> loaded{0};
  sequence_layer layer(cache, paths, loaded);
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clear();
    loaded = 0;
    state.ResumeTiming();
    const double before = minor_faults();
    for (int k = 0; k < tasks; ++k) cache.preload_start(layer, k, n, tasks);
    while (loaded < n) std::this_thread::sleep_for(std::chrono::microseconds(200));
    faults += minor_faults() - before;
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(n) * state.iterations());
  cache.clear();
}

// The reference: the same frames read on one thread into new images, with a worker's
// OpenMP threads. keep 0 lets each frame go before the next, so the allocator hands the
// same memory out again; keep 1 holds every frame, as the cache does, so every frame
// gets fresh memory and pays for its first touch.
void plain_loop(benchmark::State& state, const char* extension) {
  const auto& paths = frames(extension);
  img::set_exr_thread_count(static_cast<int>(state.range(0)));
  const bool keep = state.range(1) != 0;
  omp_set_num_threads(frame_cache::worker_openmp_threads());
  std::vector<img::image> kept;
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kept.clear();
    kept.shrink_to_fit();
    kept.reserve(paths.size());
    vkr::platform::release_free_memory();  // as the cache's clear does
    const double before = minor_faults();
    state.ResumeTiming();
    for (const std::string& path : paths) {
      img::image frame;
      img::import_image(frame, path.c_str());
      benchmark::DoNotOptimize(frame.planes[0].data());
      if (keep) kept.push_back(std::move(frame));
    }
    faults += minor_faults() - before;
  }
  kept.clear();
  omp_set_num_threads(static_cast<int>(vkr::platform::processor_count()));
  state.counters["frames/s"] =
      benchmark::Counter(double(paths.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(paths.size()) * state.iterations());
}

// ---- preload of a 3840x2160 sequence into a full cache ------------------------------

// A machine whose memory holds `frames` frames: the load passes the limit when the cache
// holds more, so that every touch beyond evicts the oldest frame.
class frames_budget : public cache_services {
 public:
  explicit frames_budget(std::size_t frames) : frames_(frames) {}
  std::int32_t memory_load_percent() override {
    return cache_ && cache_->lru_size() > frames_ ? 91 : 89;
  }
  void watch(frame_cache* cache) { cache_ = cache; }

 private:
  std::size_t frames_;
  frame_cache* cache_ = nullptr;
};

// Four threads, as the preload workers, make 24 frames of half RGBA PIZ EXR at 3840x2160 in
// a cache that holds eight: from the ninth on, every frame is made while an old one leaves.
// recycle 1 lets new frames take the pictures of frames gone; 0 is the stock allocator, every
// frame in fresh memory and the freed ones trimmed back to the system; 2 raises the heap's
// mmap and trim thresholds instead, so that planes come from the heap (the trims after
// evictions still hand the freed pages back).
void preload_full_cache(benchmark::State& state) {
  static const std::vector<std::string> paths = [] {
    const int saved_w = width, saved_h = height;
    width = 3840, height = 2160;
    auto list = sequence("exr", "uhd_", 24);
    width = saved_w, height = saved_h;
    return list;
  }();
  const int n = static_cast<int>(paths.size());
  constexpr int threads = 4;
  img::set_exr_thread_count(static_cast<int>(state.range(1)));
  if (state.range(0) == 2) {
    // For good in this process: the runs with it come last.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  set_recycled_image_limit(state.range(0) == 1 ? 2 * frame_cache::worker_count : 0);
  frames_budget budget(8);
  frame_cache cache(&budget, 0);
  budget.watch(&cache);
  const img::transfer transfer;
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clear();
    state.ResumeTiming();
    const double before = minor_faults();
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k) {
      workers.emplace_back([&, k] {
        omp_set_num_threads(frame_cache::worker_openmp_threads());
        for (int f = k; f < n; f += threads)
          cache.preload_file_image(make_cache_request(paths[static_cast<std::size_t>(f)], {}, 0, {},
                                                      cache_full, transfer),
                                   transfer);
      });
    }
    for (auto& w : workers) w.join();
    faults += minor_faults() - before;
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(n) * state.iterations());
  cache.clear();
  set_recycled_image_limit(2 * frame_cache::worker_count);
}

// exr_threads: the EXR library's decoder pool (0: every decode on its calling thread;
// the processor count, as the shell sets it at start-up).
const bool registered = [] {
  const std::int64_t processors = vkr::platform::processor_count();
  const auto whole_runs = [](benchmark::internal::Benchmark* b) {
    b->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  benchmark::RegisterBenchmark("preload/exr_3840x2160/full_cache/4_workers", preload_full_cache)
      ->ArgNames({"recycle", "exr_threads"})
      ->ArgsProduct({{0, 1}, {0, processors}})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const char* ext : {"exr", "dpx"}) {
    const std::string name = std::string("preload/") + ext;
    benchmark::RegisterBenchmark((name + "/plain_loop").c_str(), plain_loop, ext)
        ->ArgNames({"exr_threads", "keep"})
        ->ArgsProduct({{0, processors}, {0, 1}})
        ->Apply(whole_runs);
    benchmark::RegisterBenchmark((name + "/1_worker").c_str(), preload, ext, 1)
        ->ArgName("exr_threads")
        ->Arg(0)
        ->Arg(processors)
        ->Apply(whole_runs);
    benchmark::RegisterBenchmark((name + "/4_workers").c_str(), preload, ext, 4)
        ->ArgName("exr_threads")
        ->Arg(0)
        ->Arg(processors)
        ->Apply(whole_runs);
  }
  // Last: its heap settings stay for the rest of the process.
  benchmark::RegisterBenchmark("preload/exr_3840x2160/full_cache/4_workers/heap_thresholds",
                               preload_full_cache)
      ->ArgNames({"recycle", "exr_threads"})
      ->ArgsProduct({{2}, {0, processors}})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

}  // namespace

VKR_BENCHMARK_MAIN()

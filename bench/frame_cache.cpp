// The frame cache: a cached fetch with 1,000 and 10,000 frames held, the move to the
// front alone, one memory-load reading; and the preload of a 200-frame 1920x1080
// sequence (half RGBA EXR PIZ and 10-bit DPX, written here) by one worker and by four,
// beside a plain loop that reads the same frames on one thread. The preloads give their
// page faults per frame and the resident memory of a cached frame against its pixels
// (resident/pixels: from the middle of the fill on; resident/pixels_all: the whole fill),
// with planes on blocks of their own (plane_blocks 1, as the program has them) and from
// the heap (0). VKR_BENCH_FRAMES sets the sequence length (default 200).
#include "cache/frame_cache.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "bench/sequence_fixture.h"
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

using bench::minor_faults;
using bench::plain_loop;

const std::vector<std::string>& frames(const std::string& extension) {
  return bench::sequence_frames(extension);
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
  void preload_frame(std::int32_t s, std::int32_t resolution, bool) override {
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
  const bench::plane_storage_for_run storage(state.range(1));
  frame_cache cache(nullptr, frame_cache::default_load_reuse_ms);
  std::atomic<int> loaded{0};
  sequence_layer layer(cache, paths, loaded);
  double faults = 0, whole = 0, per_frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clear();
    loaded = 0;
    bench::resident_meter resident(cache);
    state.ResumeTiming();
    const double before = minor_faults();
    for (int k = 0; k < tasks; ++k) cache.preload_start(layer, k, n, tasks);
    while (loaded < n) {
      resident.poll(static_cast<std::size_t>(loaded.load()), static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    faults += minor_faults() - before;
    state.PauseTiming();
    resident.finish();
    whole = resident.whole;
    per_frame = resident.per_frame;
    state.ResumeTiming();
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(n) * state.iterations());
  state.counters["resident/pixels"] = per_frame;
  state.counters["resident/pixels_all"] = whole;
  cache.clear();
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
// evictions still hand the freed pages back). resident/pixels counts what the run left
// resident, the eight frames held and anything kept beside them.
void preload_full_cache(benchmark::State& state) {
  static const std::vector<std::string> paths =
      bench::write_sequence("exr", "uhd_", 24, 3840, 2160);
  const int n = static_cast<int>(paths.size());
  constexpr int threads = 4;
  img::set_exr_thread_count(static_cast<int>(state.range(1)));
  const bench::plane_storage_for_run storage(state.range(2));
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
  double faults = 0, resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clear();
    const double empty = bench::resident_bytes();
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
    state.PauseTiming();
    // The eight frames held, and whatever else the fill left behind.
    resident = bench::resident_per_pixel_byte(cache, empty);
    state.ResumeTiming();
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(n) * state.iterations());
  state.counters["resident/pixels"] = resident;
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
      ->ArgNames({"recycle", "exr_threads", "plane_blocks"})
      ->ArgsProduct({{0, 1}, {0, processors}, {0, 1}})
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
        ->ArgNames({"exr_threads", "plane_blocks"})
        ->ArgsProduct({{0, processors}, {0, 1}})
        ->Apply(whole_runs);
    benchmark::RegisterBenchmark((name + "/4_workers").c_str(), preload, ext, 4)
        ->ArgNames({"exr_threads", "plane_blocks"})
        ->ArgsProduct({{0, processors}, {0, 1}})
        ->Apply(whole_runs);
  }
  // Last: its heap settings stay for the rest of the process.
  benchmark::RegisterBenchmark("preload/exr_3840x2160/full_cache/4_workers/heap_thresholds",
                               preload_full_cache)
      ->ArgNames({"recycle", "exr_threads", "plane_blocks"})
      ->ArgsProduct({{2}, {0, processors}, {0}})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

}  // namespace

VKR_BENCHMARK_MAIN()

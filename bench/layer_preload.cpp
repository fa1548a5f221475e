// Preload of a 200-frame 1920x1080 sequence through a sequence layer into the process-wide
// cache: the layer's scheduling with one task (one worker) and with four interleaved tasks
// (four workers), beside the frame cache benchmark's plain loop reading the same frames on
// one thread. Half RGBA EXR PIZ and 10-bit DPX; VKR_BENCH_FRAMES sets the length. Page
// faults per frame and the resident memory of a cached frame against its pixels (as in the
// frame cache benchmark), with planes on blocks of their own (plane_blocks 1, as the
// program has them) and from the heap (0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_main.h"
#include "bench/sequence_fixture.h"
#include "cache/frame_cache.h"
#include "formats/exr_fmt.h"
#include "layers/track_info.h"
#include "platform/threads.h"

namespace {

void wait_for_workers(bench::resident_meter& resident, std::size_t frames) {
  frame_cache& cache = the_frame_cache();
  while (cache.queued_tasks() != 0 || cache.running_tasks() != 0) {
    resident.poll(cache.lru_size(), frames);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void layer_preload(benchmark::State& state, const char* extension, bool parallel) {
  const auto& paths = bench::sequence_frames(extension);
  img::set_exr_thread_count(static_cast<int>(state.range(0)));
  const bench::plane_storage_for_run storage(state.range(1));
  track_info layer = bench::sequence_layer(paths);
  const std::int32_t n = layer.source_frame_count;
  double faults = 0, whole = 0, per_frame = 0;
  std::int32_t cached = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache_clear();
    bench::resident_meter resident(the_frame_cache());
    state.ResumeTiming();
    const double before = bench::minor_faults();
    layer.preload(false, 0, n, parallel);
    wait_for_workers(resident, static_cast<std::size_t>(n));
    faults += bench::minor_faults() - before;
    state.PauseTiming();
    resident.finish();
    whole = resident.whole;
    per_frame = resident.per_frame;
    layer.reset_frame_states();
    cached = 0;
    for (std::int32_t s = 0; s < n; ++s)
      cached += layer.frame_cached_at(s, cache_full) == track_info::fs_available;
    state.ResumeTiming();
  }
  // Frames the workers skipped under memory pressure would make the rate a lie.
  if (cached != n) state.SkipWithError("not every frame reached the cache");
  state.counters["frames/s"] =
      benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["faults/frame"] = faults / (double(n) * state.iterations());
  state.counters["resident/pixels"] = per_frame;
  state.counters["resident/pixels_all"] = whole;
  cache_clear();
}

const bool registered = [] {
  const std::int64_t processors = vkr::platform::processor_count();
  const auto whole_runs = [](benchmark::internal::Benchmark* b) {
    b->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (const char* ext : {"exr", "dpx"}) {
    const std::string name = std::string("layer_preload/") + ext;
    benchmark::RegisterBenchmark((name + "/plain_loop").c_str(), bench::plain_loop, ext)
        ->ArgNames({"exr_threads", "keep"})
        ->Args({processors, 1})
        ->Apply(whole_runs);
    benchmark::RegisterBenchmark((name + "/1_worker").c_str(), layer_preload, ext, false)
        ->ArgNames({"exr_threads", "plane_blocks"})
        ->ArgsProduct({{processors}, {0, 1}})
        ->Apply(whole_runs);
    benchmark::RegisterBenchmark((name + "/4_workers").c_str(), layer_preload, ext, true)
        ->ArgNames({"exr_threads", "plane_blocks"})
        ->ArgsProduct({{processors}, {0, 1}})
        ->Apply(whole_runs);
  }
  return true;
}();

}  // namespace

VKR_BENCHMARK_MAIN()

// Preload of a 200-frame 1920x1080 sequence through a sequence layer into the process-wide
// cache: the layer's scheduling with one task (one worker) and with four interleaved tasks
// (four workers), beside the frame cache benchmark's plain loop reading the same frames on
// one thread. Half RGBA EXR PIZ and 10-bit DPX; VKR_BENCH_FRAMES sets the length. Page
// faults per frame and the resident memory of a cached frame against its pixels (as in the
// frame cache benchmark), for each plane storage: 0 the heap (the reference), 1 blocks of
// their own with huge pages asked for, 2 the program's own choice (measured again in every
// run, as at a start); with huge pages allowed (thp_refused 0) and refused to the process
// as a container may (1, PR_SET_THP_DISABLE); quiet and under the background load of busy
// threads (loaded 1). Rows of one format and worker count follow each other, so that the
// storages meet the same background.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "bench/busy_load.h"
#include "bench/sequence_fixture.h"
#include "cache/frame_cache.h"
#include "formats/exr_fmt.h"
#include "foundation/allocation.h"
#include "layers/track_info.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

// Freed memory stays with the guest's kernel for a moment before the host takes it back (free
// page reporting): a fill that follows another's clear at once finds it, one at a start does
// not. Every fill waits this long after the clear, so that every row starts as a program does.
constexpr auto settle_time = std::chrono::milliseconds(3000);

void wait_for_workers(bench::resident_meter& resident, std::size_t frames) {
  frame_cache& cache = the_frame_cache();
  while (cache.queued_tasks() != 0 || cache.running_tasks() != 0) {
    resident.poll(cache.lru_size(), frames);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The plane storage and the process's huge pages for one run; back to the program's
// storage with huge pages allowed at the end.
class storage_for_run {
 public:
  storage_for_run(std::int64_t storage, bool thp_refused) {
    vkr::platform::set_process_huge_pages(!thp_refused);
    lib::set_plane_storage(storage == 0   ? lib::plane_storage::heap
                           : storage == 1 ? lib::plane_storage::blocks
                                          : lib::plane_storage::automatic);
    lib::unsettle_plane_storage();  // the workers settle it again, as at a start
  }
  ~storage_for_run() {
    vkr::platform::set_process_huge_pages(true);
    lib::set_plane_storage(lib::plane_storage::automatic);
  }
  storage_for_run(const storage_for_run&) = delete;
  storage_for_run& operator=(const storage_for_run&) = delete;
};

void layer_preload(benchmark::State& state, const char* extension, bool parallel) {
  const auto& paths = bench::sequence_frames(extension);
  img::set_exr_thread_count(static_cast<int>(state.range(0)));
  const bench::busy_load load(state.range(3) != 0);
  cache_clear();
  const storage_for_run storage(state.range(1), state.range(2) != 0);
  track_info layer = bench::sequence_layer(paths);
  const std::int32_t n = layer.source_frame_count;
  double faults = 0, whole = 0, per_frame = 0, pixel_bytes = 0;
  std::int32_t cached = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache_clear();
    std::this_thread::sleep_for(settle_time);
    bench::resident_meter resident(the_frame_cache());
    state.ResumeTiming();
    const double before = bench::minor_faults();
    layer.preload(false, 0, n, parallel);
    wait_for_workers(resident, static_cast<std::size_t>(n));
    faults += bench::minor_faults() - before;
    state.PauseTiming();
    pixel_bytes += bench::cached_pixel_bytes(the_frame_cache());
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
  state.counters["pixel_bytes/s"] = benchmark::Counter(pixel_bytes, benchmark::Counter::kIsRate,
                                                       benchmark::Counter::kIs1024);
  state.counters["resident/pixels"] = per_frame;
  state.counters["resident/pixels_all"] = whole;
  state.counters["huge_blocks"] = lib::plane_blocks_in_use();
  state.counters["load_avg"] = std::atof(bench::load_average().c_str());
  cache_clear();
}

// What bounds a fill: the first touch of new plane storage alone, as many bytes as the DPX
// preload's pixels (200 frames of 10-bit RGB in 16-bit planes), on 1 and 4 threads, with the
// same storages and settle time as the preload rows. A preload cannot fill faster than this.
void first_touch(benchmark::State& state) {
  constexpr std::size_t plane_bytes = std::size_t(1920) * 1080 * 2;
  constexpr int planes = 200 * 3;
  const int threads = static_cast<int>(state.range(0));
  const bench::busy_load load(state.range(3) != 0);
  const storage_for_run storage(state.range(1), state.range(2) != 0);
  lib::settle_plane_storage();
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(settle_time);
    std::vector<void*> kept(planes, nullptr);
    state.ResumeTiming();
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = 0; i < planes; ++i) {
      kept[std::size_t(i)] = lib::allocate_plane(plane_bytes);
      std::memset(kept[std::size_t(i)], 1, plane_bytes);
    }
    state.PauseTiming();
    bytes += double(plane_bytes) * planes;
    for (void* p : kept) lib::free_plane(p, plane_bytes);
    vkr::platform::release_free_memory();
    state.ResumeTiming();
  }
  state.counters["bytes/s"] =
      benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
  state.counters["huge_blocks"] = lib::plane_blocks_in_use();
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
    for (const auto& [workers, parallel] : {std::pair{"/1_worker", false}, {"/4_workers", true}})
      for (const std::int64_t loaded : {0, 1})
        for (const std::int64_t refused : {0, 1})
          benchmark::RegisterBenchmark((name + workers).c_str(), layer_preload, ext, parallel)
              ->ArgNames({"exr_threads", "storage", "thp_refused", "loaded"})
              ->ArgsProduct({{processors}, {0, 1, 2}, {refused}, {loaded}})
              ->Apply(whole_runs);
  }
  for (const std::int64_t loaded : {0, 1})
    for (const std::int64_t refused : {0, 1})
      benchmark::RegisterBenchmark("first_touch", first_touch)
          ->ArgNames({"threads", "storage", "thp_refused", "loaded"})
          ->ArgsProduct({{1, 4}, {0, 2}, {refused}, {loaded}})
          ->Apply(whole_runs);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}

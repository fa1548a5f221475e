// The first pass over a sequence that is not yet cached, as the player plays it: the layer
// opened with automatic preload on four workers (the program's own preload path), then played
// from its first frame at 25 fps, counting the frames that were not in the cache when their
// time came. Half RGBA EXR PIZ and 10-bit DPX, 1920x1080 and 3840x2160, with the page cache
// warm and, where this process may drop it, cold. Beside it, the same frames read on one
// thread (the reference rate of one worker). VKR_BENCH_FRAMES sets the length (default 200);
// an argument "hd" or "uhd" runs only that size. The figures are printed in one block.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/busy_load.h"
#include "bench/sequence_fixture.h"
#include "cache/frame_cache.h"
#include "formats/exr_fmt.h"
#include "formats/format.h"
#include "layers/track_info.h"
#include "platform/parallel.h"
#include "platform/threads.h"
#include "state/state.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Drops the page cache; false where this process may not.
bool drop_page_cache() {
  std::ofstream out("/proc/sys/vm/drop_caches");
  if (!out) return false;
  out << "3\n";
  out.flush();
  return static_cast<bool>(out);
}

// Reads every file once, so that the page cache holds them.
void warm_page_cache(const std::vector<std::string>& paths) {
  std::vector<char> buffer(1 << 20);
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
    }
  }
}

bool in_cache(track_info& l, std::int32_t s, std::int32_t resolution) {
  l.frame_states[std::size_t(s)] = track_info::fs_unknown;  // asked afresh every time
  return l.frame_cached_at(s, resolution) == track_info::fs_available;
}

void wait_for_workers() {
  frame_cache& cache = the_frame_cache();
  while (cache.queued_tasks() != 0 || cache.running_tasks() != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct pass {
  int late = 0;
  int first_late = -1;
  double first_frame_s = 0;  // from opening to the first frame in the cache
  double reference_fps = 0;  // the same frames read on one thread
};

pass first_pass(const std::vector<std::string>& paths, int width, int height) {
  pass r;
  cache_clear();
  vkr::state s;
  s.toggle_automatic_preload();  // on: opening the layer starts the preload
  s.toggle_parallel_preload();   // on: the four workers share the sequence
  const auto opened = clock_type::now();
  track_info layer = bench::sequence_layer(paths);
  layer.width = width;
  layer.height = height;
  s.add_layer(std::move(layer), false);
  track_info& l = s.layer_at(0);
  const std::int32_t n = l.source_frame_count;
  while (!in_cache(l, 0, s.cache_resolution())) {
    if (clock_type::now() - opened > std::chrono::seconds(120)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto start = clock_type::now();
  r.first_frame_s = std::chrono::duration<double>(start - opened).count();
  s.play_forward();
  for (std::int32_t k = 1; k < n; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(40000) * k);
    s.advance(0.04, false);
    const auto shown = static_cast<std::int32_t>(s.display_frame());
    if (!in_cache(l, std::min(shown, n - 1), s.cache_resolution())) {
      ++r.late;
      if (r.first_late < 0) r.first_late = k;
    }
  }
  s.toggle_pause();
  wait_for_workers();
  cache_clear();
  // The reference: one thread reads the first 16 frames (the page cache as the pass left it).
  const int count = std::min<int>(16, n);
  const auto t0 = clock_type::now();
  for (int i = 0; i < count; ++i) {
    img::image frame;
    img::import_image(frame, paths[std::size_t(i)].c_str());
  }
  r.reference_fps = count / std::chrono::duration<double>(clock_type::now() - t0).count();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  // As the player's start-up sets it.
  img::set_exr_thread_count(static_cast<int>(vkr::platform::processor_count()));
  const std::string only = argc > 1 ? argv[1] : "";
  struct size {
    const char* name;
    int width, height;
  };
  std::vector<std::string> lines;
  const std::string load_before = bench::load_average();
  for (const size& z : {size{"hd", 1920, 1080}, size{"uhd", 3840, 2160}}) {
    if (!only.empty() && only != z.name) continue;
    for (const char* extension : {"exr", "dpx"}) {
      const auto paths = bench::write_sequence(extension, std::string(z.name) + extension,
                                               bench::sequence_length(), z.width, z.height);
      for (const bool cold : {false, true}) {
        char line[256];
        if (cold && !drop_page_cache()) {
          std::snprintf(line, sizeof line, "%-4s %-4s cold: the page cache could not be dropped",
                        z.name, extension);
          lines.push_back(line);
          continue;
        }
        if (!cold) warm_page_cache(paths);
        const pass r = first_pass(paths, z.width, z.height);
        std::snprintf(line, sizeof line,
                      "%-4s %-4s %-5s %3d of %zu late (first late: %d), first frame after "
                      "%.2f s; one thread reads %.1f frames/s [load %s]",
                      z.name, extension, cold ? "cold" : "warm", r.late, paths.size() - 1,
                      r.first_late, r.first_frame_s, r.reference_fps,
                      bench::load_average().c_str());
        lines.push_back(line);
        std::printf("%s\n", line);
        std::fflush(stdout);
      }
      for (const auto& p : paths) fs::remove(p);
    }
  }
  std::printf(
      "\nfirst pass at 25 fps, automatic preload on %d workers, %d frames, %u processors "
      "(load average before: %s)\n",
      frame_cache::worker_count, bench::sequence_length(), vkr::platform::processor_count(),
      load_before.c_str());
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

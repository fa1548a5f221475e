// Headless playback as the player runs it, of layers whose frames the cache holds: the clock's
// advance, every layer's fetch, the viewer's composition into its canvas and the present
// conversion into a 32-bit surface, in frames per second. One 1920x1080 layer and three
// 3840x2160 layers; on the viewer's team (a worker a processor), on one thread and on four; on the
// machine as it is and under a background load of busy threads (twice the processor count);
// with the benchmark's CPU time over wall time, which shows time lost waiting on late workers.
// The parallel loops run with the program's wait policy. Beside one memcpy of the canvas per
// layer in the same run; the figures are printed again in one block at the end.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/busy_load.h"
#include "cache/frame_cache.h"
#include "layers/track_info.h"
#include "platform/parallel.h"
#include "platform/presenter.h"
#include "state/state.h"
#include "viewer/compose_test_support.h"
#include "viewer/frame_composer.h"
#include "viewer/state_view.h"

namespace {

constexpr int frames_per_layer = 2;

struct layout {
  const char* name;
  int width, height, layers;
  double goal_fps;  // under the background load
};
const layout layouts[] = {{"1 HD layer", 1920, 1080, 1, 50}, {"3 UHD layers", 3840, 2160, 3, 25}};

img::image random_frame(const char* channels, int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  img::image frame(channels, 8, width, height);
  frame.center[0] = width / 2;
  frame.center[1] = height / 2;
  for (auto& plane : frame.planes)
    for (auto& v : plane) v = static_cast<std::uint8_t>(random());
  return frame;
}

// Layer n of a layout: a two-frame sequence in the cache (no files: a cached frame is never
// read). A lone layer has an alpha channel, as a half RGBA EXR gives; of three, the bottom one
// is opaque, the middle one half transparent, the top one has an alpha channel.
track_info cached_layer(const layout& at, int n) {
  const bool with_alpha = at.layers == 1 || n == 2;
  track_info l;
  l.kind = track_info::st_sequence;
  l.path = "/bench/plate" + std::to_string(n) + "/";
  for (int i = 0; i < frames_per_layer; ++i)
    l.file_names.push_back("plate." + std::to_string(i) + ".dpx");
  l.source_frame_count = frames_per_layer;
  l.frame_states.assign(frames_per_layer, 0);
  l.width = at.width;
  l.height = at.height;
  l.visible = true;
  if (at.layers > 1 && n == 1) l.opacity = 50;
  if (with_alpha) l.alpha_mode = img::alpha_type::normal;
  for (int i = 0; i < frames_per_layer; ++i) {
    // Frames of their own, so that no frame is read while another one's bytes are still hot.
    const img::image frame = random_frame(with_alpha ? "BGRA" : "BGR", at.width, at.height,
                                          static_cast<unsigned>(n * frames_per_layer + i));
    const frame_key key =
        make_cache_request(l.frame_name(i), {}, l.r3d_resolution, {}, cache_full, l.transfer);
    shared_image cached = new_cache_image(frame);
    cached->path = key.path;
    cache_store(key, cached);
    cache_touch_image(cached);
  }
  return l;
}

struct figures {
  double fps = 0, cpu_per_wall = 0;
  std::string load;
};
// Keyed by layout, team and load.
std::map<std::tuple<int, int, int>, figures> results;
// The yardstick's frames per second, keyed by layout and load.
std::map<std::pair<int, int>, double> memcpy_results;

// Args: layout, team (0: the viewer's own, one worker a processor; else a bound), background
// load (0/1).
void headless_playback(benchmark::State& state) {
  const layout& at = layouts[state.range(0)];
  const int team_arg = static_cast<int>(state.range(1));
  const bool loaded = state.range(2) != 0;
  vkr::platform::set_frame_threads(team_arg);
  vkr::state s;
  for (int n = 0; n < at.layers; ++n) s.add_layer(cached_layer(at, n), false);
  s.play_forward();
  vkr::state_view view(s);
  vkr::test::fake_painters painters;
  vkr::frame_composer composer(view, painters);
  img::image canvas("BGRAZ", 8, at.width, at.height);
  std::vector<std::uint32_t> surface(std::size_t(at.width) * at.height);
  const vkr::platform::pixel_format format{32, 0xff0000, 0xff00, 0xff};
  const vkr::platform::canvas_planes planes{canvas.planes[0].data(), canvas.planes[1].data(),
                                            canvas.planes[2].data(), at.width, at.height};
  const vkr::platform::surface_memory memory{surface.data(), at.width * 4, at.width, at.height};

  bench::busy_load load(loaded);
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s.advance(0.04, false);  // one frame at 25 fps: the layers alternate their two frames
    composer.compose_frame(canvas, false, 0, 0);
    if (vkr::platform::copy_to_surface(planes, memory, format) !=
        vkr::platform::present_code::done) {
      state.SkipWithError("present conversion failed");
      break;
    }
    benchmark::DoNotOptimize(surface.data());
  }
  const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  figures f;
  f.fps = wall > 0 ? double(state.iterations()) / wall : 0;
  f.cpu_per_wall = wall > 0 ? cpu / wall : 0;
  f.load = bench::load_average();
  results[{int(state.range(0)), team_arg, int(loaded)}] = f;
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu/wall"] = f.cpu_per_wall;
  state.SetLabel(std::to_string(vkr::platform::frame_threads()) + " threads, " +
                 (loaded ? std::to_string(bench::busy_thread_count()) + " busy threads"
                         : std::string("no load")) +
                 ", wait policy '" + vkr::platform::parallel_wait_policy() + "'");
  vkr::platform::set_frame_threads(0);
  cache_clear();
}

// The yardstick: one memcpy of the canvas's three colour planes per layer. Args: layout, load.
void memcpy_canvas_per_layer(benchmark::State& state) {
  const layout& at = layouts[state.range(0)];
  const std::size_t bytes = std::size_t(at.width) * at.height * 3;
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
  bench::busy_load load(state.range(1) != 0);
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int n = 0; n < at.layers; ++n) {
      std::memcpy(b.data(), a.data(), bytes);
      benchmark::ClobberMemory();
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  memcpy_results[{int(state.range(0)), int(state.range(1))}] =
      wall > 0 ? double(state.iterations()) / wall : 0;
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(headless_playback)
    ->ArgsProduct({{0, 1}, {0, 1, 4}, {0, 1}})
    ->ArgNames({"layout", "team", "load"})
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_canvas_per_layer)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"layout", "load"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void print_summary() {
  if (results.empty()) return;
  std::printf(
      "\nheadless playback, frames/s (CPU time / wall time) [load average after the run]\n");
  std::printf("%-14s %-22s %-28s %-28s %s\n", "layout", "team", "quiet", "loaded", "goal loaded");
  for (int l = 0; l < 2; ++l)
    for (int team : {0, 1, 4}) {
      const auto q = results.find({l, team, 0}), b = results.find({l, team, 1});
      if (q == results.end() && b == results.end()) continue;
      const auto cell = [&](auto it) {
        char text[64] = "-";
        if (it != results.end())
          std::snprintf(text, sizeof text, "%6.1f (%.2f) [%s]", it->second.fps,
                        it->second.cpu_per_wall, it->second.load.c_str());
        return std::string(text);
      };
      const std::string name =
          team == 0   ? "viewer's team (" + std::to_string(vkr::platform::frame_threads()) + ")"
          : team == 1 ? "1 thread"
                      : std::to_string(team) + " threads";
      std::printf("%-14s %-22s %-28s %-28s >= %.0f%s\n", layouts[l].name, name.c_str(),
                  cell(q).c_str(), cell(b).c_str(), layouts[l].goal_fps,
                  team == 0 && b != results.end()
                      ? (b->second.fps >= layouts[l].goal_fps ? " met" : " NOT met")
                      : "");
    }
  for (int l = 0; l < 2; ++l) {
    const auto q = memcpy_results.find({l, 0}), b = memcpy_results.find({l, 1});
    std::printf("%-14s %-22s %6.1f%21s %6.1f\n", layouts[l].name, "memcpy per layer",
                q == memcpy_results.end() ? 0.0 : q->second, "",
                b == memcpy_results.end() ? 0.0 : b->second);
  }
  std::printf("background load: %d busy threads at normal priority in a child process\n",
              bench::busy_thread_count());
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  print_summary();
  return 0;
}

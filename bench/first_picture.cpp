// Time from start to the first picture of a 1920x1080 half RGBA EXR sequence: the player
// (given the sequence's first frame) against the packaged reference player showing the same
// frame (mpv --no-config --vo=x11 --pause FILE), each started on a private X server and the
// picture found by reading the screen's middle row back; on the machine as it is and under a
// background load of busy threads (twice the processor count). Argument: runs of each (default 5);
// the median is printed, with the ratio, in one block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_load.h"
#include "bench/fixture_folder.h"
#include "platform/parallel.h"
// Last: it brings Xlib.
#include "bench/screen_watch.h"

namespace {

constexpr int width = 1920, height = 1080, frames = 25;

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// Magenta frames with fine noise, so that the decoder has real work.
std::string write_sequence(const fs::path& dir) {
  return bench::write_marked_sequence(dir, frames, [](int, float n) {
    return Imf::Rgba(0.9f + 0.1f * n, 0.05f * n, 0.92f + 0.08f * n, 1.f);
  });
}

// What reading the screen back cost the watch, so that the figures can be seen to hold no lag
// of its own.
struct read_cost {
  std::vector<double> ms;
  void add(double m) { ms.push_back(m); }
  double at(double fraction) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, std::size_t(fraction * double(ms.size())))];
  }
};

// Seconds from the start until the screen's middle row shows the picture over a fifth of its
// width; -1 after 60 s. Both programs centre their window, so the row crosses the picture; a
// row is read back in microseconds, where the whole screen pixel by pixel took 25 ms, a lag
// that every poll added to both programs alike.
double time_to_picture(const std::vector<std::string>& argv, const std::string& display,
                       const char* name, read_cost& cost) {
  bench::program_home home;
  bench::screen view(display);
  if (!view.open()) return -1;
  const int row = view.height() / 2;
  const int needed = view.width() / 5;
  const std::uint64_t start = now_ms();
  bench::running_program program(home, argv, display, name);
  if (!program.started()) return -1;
  while (now_ms() - start < 60000) {
    const auto read_start = std::chrono::steady_clock::now();
    const auto rgb = view.read(0, row, view.width(), 1);
    cost.add(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read_start)
            .count());
    int marked = 0;
    for (const std::uint32_t p : rgb) marked += bench::is_marked(p);
    if (marked >= needed) return double(now_ms() - start) / 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bench::fixture_folder folder("vkr_bench_first_picture");
  const std::string first = write_sequence(folder.path());
  vkr::testing::xvfb_server x;
  if (!bench::start_server(x)) return 1;
  const std::vector<std::string> player{VKR_VELKARO, first};
  const std::vector<std::string> reference{"mpv", "--no-config", "--vo=x11", "--pause", first};
  std::vector<std::string> lines;
  read_cost cost;
  for (const bool loaded : {false, true}) {
    bench::busy_load load(loaded);
    std::vector<double> ours, theirs;
    const std::string before = bench::load_average();
    for (int r = 0; r < runs; ++r) {
      ours.push_back(time_to_picture(player, x.display(), "velkaro", cost));
      theirs.push_back(time_to_picture(reference, x.display(), "mpv", cost));
      std::printf("%s run %d: velkaro %.2f s, mpv %.2f s\n", loaded ? "loaded" : "quiet", r + 1,
                  ours.back(), theirs.back());
      std::fflush(stdout);
    }
    const double a = median(ours), b = median(theirs);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-7s velkaro %5.2f s  mpv %5.2f s  ratio %.2f (goal <= 1.2)  [load %s .. %s]",
                  loaded ? "loaded" : "quiet", a, b, b > 0 ? a / b : 0.0, before.c_str(),
                  bench::load_average().c_str());
    lines.push_back(line);
  }
  std::printf(
      "\nfirst picture of a 1920x1080 half RGBA PIZ EXR, median of %d runs; loaded: %d "
      "busy threads\n",
      runs, bench::busy_thread_count());
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  if (!cost.ms.empty())
    std::printf(
        "screen watch: one row a read, %.3f ms median, %.3f ms at the 99th percentile, "
        "%zu reads\n",
        cost.at(0.5), cost.at(0.99), cost.ms.size());
  return 0;
}

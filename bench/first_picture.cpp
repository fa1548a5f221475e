// Time from start to the first picture of a 1920x1080 half RGBA EXR sequence: the player
// (given the sequence's first frame) against the packaged reference player showing the same
// frame (mpv --no-config --vo=x11 --pause FILE), each started on a private X server and the
// picture found by reading the screen back; on the machine as it is and under a background
// load of busy threads (twice the processor count). Argument: runs of each (default 5); the
// median is printed, with the ratio, in one block.
#include <algorithm>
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

// Seconds from the start until a tenth of a frame's area shows the picture; -1 after 60 s.
double time_to_picture(const std::vector<std::string>& argv, const std::string& display,
                       const char* name) {
  bench::program_home home;
  bench::screen view(display);
  if (!view.open()) return -1;
  const int step = 4;  // every 16th pixel is looked at
  const int needed = width * height / 10 / (step * step);
  const std::uint64_t start = now_ms();
  bench::running_program program(home, argv, display, name);
  if (!program.started()) return -1;
  while (now_ms() - start < 60000) {
    const auto rgb = view.read(0, 0, view.width(), view.height());
    int marked = 0;
    for (int y = 0; y < view.height(); y += step)
      for (int x = 0; x < view.width(); x += step)
        marked += bench::is_marked(rgb[std::size_t(y) * view.width() + x]);
    if (marked >= needed) return double(now_ms() - start) / 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  for (const bool loaded : {false, true}) {
    bench::busy_load load(loaded);
    std::vector<double> ours, theirs;
    const std::string before = bench::load_average();
    for (int r = 0; r < runs; ++r) {
      ours.push_back(time_to_picture(player, x.display(), "velkaro"));
      theirs.push_back(time_to_picture(reference, x.display(), "mpv"));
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
  return 0;
}

// The player itself playing a cached 1920x1080 half RGBA EXR sequence at 25 fps on a private X
// server: the distinct frames that reach the screen in 10 s, on the machine as it is and under
// a background load of busy threads (twice the processor count). Every frame is magenta with
// its number coded in green, so that the screen, read back at the picture's centre, says
// which frame it shows. At 25 fps every frame shown makes 250 in 10 s. The player's CPU time
// over those 10 s (all its threads, the renderer's included, from /proc), divided by the frames
// shown, is what a shown frame costs. Argument: seconds to let the preload fill the cache
// before playing (default 20). The figures are printed in one block.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_load.h"
#include "bench/fixture_folder.h"
#include "platform/parallel.h"
// Last: it brings Xlib.
#include "bench/screen_watch.h"

namespace {

constexpr int frames = 50;

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// Frame f is magenta with green f / (frames - 1): its code on the screen.
std::string write_sequence(const fs::path& dir) {
  return bench::write_marked_sequence(
      dir, frames, [](int f, float) { return Imf::Rgba(1.f, float(f) / (frames - 1), 1.f, 1.f); });
}

struct count {
  int changes = 0;     // the picture changed to another frame
  int skipped = 0;     // frames jumped over at a change
  int distinct = 0;    // frame codes seen
  double cpu_ms = -1;  // the player's CPU time over the 10 s, every thread (-1: unknown)
  std::string why;
};

// User and system time of every thread of the process, in milliseconds; -1 when unknown.
double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The name in brackets may hold spaces: fields count from its closing bracket.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

count frames_shown(const std::string& first, const std::string& display, int fill_seconds) {
  count c;
  bench::program_home home;
  bench::screen view(display);
  if (!view.open()) {
    c.why = "no display";
    return c;
  }
  bench::running_program player(
      home, {VKR_VELKARO, "--toggle_parallel_preload", first, "--preload_all_layers"}, display,
      "velkaro");
  // The picture's box on the screen, once it shows.
  int x0 = view.width(), y0 = view.height(), x1 = -1, y1 = -1;
  for (const std::uint64_t end = now_ms() + 60000; now_ms() < end && x1 < 0;) {
    const auto rgb = view.read(0, 0, view.width(), view.height());
    for (int y = 0; y < view.height(); y += 2)
      for (int x = 0; x < view.width(); x += 2)
        if (bench::is_marked(rgb[std::size_t(y) * view.width() + x])) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0 || (x1 - x0) * (y1 - y0) < 10000) x1 = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (x1 < 0) {
    c.why = "no picture within 60 s";
    return c;
  }
  std::this_thread::sleep_for(std::chrono::seconds(fill_seconds));
  bench::running_program play(home, {VKR_VELKARO, "--attach", "--play_forward"}, display, "play");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  std::vector<int> seen;
  const double cpu_before = process_cpu_ms(player.pid());
  for (const std::uint64_t end = now_ms() + 10000; now_ms() < end;) {
    const auto rgb = view.read(cx, cy, 1, 1);
    if (!rgb.empty() && bench::is_marked(rgb[0])) {
      const int g = int(rgb[0] >> 8 & 255);
      if (seen.empty() || seen.back() != g) seen.push_back(g);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double cpu_after = process_cpu_ms(player.pid());
  if (cpu_before >= 0 && cpu_after >= cpu_before) c.cpu_ms = cpu_after - cpu_before;
  // The codes in their order are the frames in theirs: a change by more than one place skipped.
  std::set<int> codes(seen.begin(), seen.end());
  std::map<int, int> place;
  for (int g : codes) place.emplace(g, int(place.size()));
  c.distinct = int(codes.size());
  c.changes = seen.empty() ? 0 : int(seen.size()) - 1;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const int step = (place[seen[i]] - place[seen[i - 1]] + c.distinct) % c.distinct;
    if (step > 1) c.skipped += step - 1;
  }
  bench::running_program stop(home, {VKR_VELKARO, "--attach", "--exit"}, display, "exit");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  const int fill_seconds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 20;
  const bench::fixture_folder folder("vkr_bench_frames_shown");
  const std::string first = write_sequence(folder.path());
  vkr::testing::xvfb_server x;
  if (!bench::start_server(x)) return 1;
  std::vector<std::string> lines;
  for (const bool loaded : {false, true}) {
    bench::busy_load load(loaded);
    const std::string before = bench::load_average();
    const count c = frames_shown(first, x.display(), fill_seconds);
    char line[256];
    if (!c.why.empty())
      std::snprintf(line, sizeof line, "%-7s %s", loaded ? "loaded" : "quiet", c.why.c_str());
    else
      std::snprintf(line, sizeof line,
                    "%-7s %3d frames shown in 10 s (reference: 250 at 25 fps), %d skipped, %d "
                    "of %d frames seen, %.1f ms CPU a shown frame  [load %s .. %s]",
                    loaded ? "loaded" : "quiet", c.changes, c.skipped, c.distinct, frames,
                    c.changes > 0 && c.cpu_ms >= 0 ? c.cpu_ms / c.changes : -1.0, before.c_str(),
                    bench::load_average().c_str());
    lines.push_back(line);
    std::printf("%s\n", line);
    std::fflush(stdout);
  }
  std::printf(
      "\ncached HD EXR sequence played at 25 fps, frames on screen; loaded: %d busy "
      "threads\n",
      bench::busy_thread_count());
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

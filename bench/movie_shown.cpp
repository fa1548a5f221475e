// Movie frames on the screen: the real player and mpv (x11 output) playing the same 60 fps
// H.264 movie, HD and UHD, on a private X server under the window manager, alternated. Each
// frame carries a magenta square at the picture's centre whose green codes the frame number
// modulo 16, so that the screen, read back at that point, says which frame it shows: a change
// of code is a frame shown, and the codes passed over say how far the movie advanced. Two
// modes: at the movie's rate (the player's rate set to 60 fps, every frame shown; mpv as it
// plays), and as fast as each can (the player's rate set to 1,000 fps; mpv --untimed). The
// figure is frames shown a second over 5 s from the start of playback, median of the runs.
// Arguments: [runs (default 3)] [hd|uhd (default both)] [the player program].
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

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

constexpr std::uint32_t measure_ms = 5000;

int run(const std::string& command) { return std::system(command.c_str()); }

// testsrc2 at 60 fps with the coded square, encoded as the movie reader's benchmark encodes
// its H.264 fixtures.
bool make_movie(const fs::path& file, int width, int height, int seconds) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + size +
             ":rate=60 -f lavfi -i \"color=c=white:s=320x320:r=60,format=gbrp,geq=r=255:g='mod(N\\,"
             "16)*16+8':b=255\" -filter_complex \"[0][1]overlay=x=(W-w)/2:y=(H-h)/2:shortest=1\" "
             "-t " +
             std::to_string(seconds) +
             " -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 2 -g 25 '" + file.string() +
             "'") == 0;
}

struct result {
  double shown = -1;     // code changes a second
  double advanced = -1;  // frames the movie moved on a second
  std::string why;
};

// The centre of the marked square once it shows, within the time; {-1, -1} when it does not.
std::pair<int, int> find_square(bench::screen& view, std::uint32_t ms) {
  for (const std::uint64_t end = now_ms() + ms; now_ms() < end;) {
    const auto rgb = view.read(0, 0, view.width(), view.height());
    int x0 = view.width(), y0 = view.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < view.height(); y += 2)
      for (int x = 0; x < view.width(); x += 2)
        if (bench::is_marked(rgb[std::size_t(y) * view.width() + x]))
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    // A square of at least 40 x 40 pixels: the movie shown at least at an eighth of its size.
    if (x1 - x0 >= 40 && y1 - y0 >= 40) return {(x0 + x1) / 2, (y0 + y1) / 2};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {-1, -1};
}

// The codes seen at the point over the time, counted.
result watch(bench::screen& view, std::pair<int, int> at) {
  result r;
  int last = -1, changes = 0, advanced = 0;
  for (const std::uint64_t end = now_ms() + measure_ms; now_ms() < end;) {
    const auto rgb = view.read(at.first, at.second, 1, 1);
    if (!rgb.empty() && bench::is_marked(rgb[0])) {
      const int code = int(rgb[0] >> 8 & 255) / 16;
      if (last >= 0 && code != last) {
        ++changes;
        advanced += (code - last + 16) % 16;
      }
      last = code;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  r.shown = changes * 1000.0 / measure_ms;
  r.advanced = advanced * 1000.0 / measure_ms;
  return r;
}

result player(const std::string& program, const std::string& movie, bool fast,
              const std::string& display) {
  result r;
  bench::program_home home;
  bench::screen view(display);
  bench::running_program p(home, {program, "--transient", movie}, display, "velkaro");
  const auto at = find_square(view, 60000);
  if (at.first < 0) {
    r.why = "no picture within 60 s";
    return r;
  }
  bench::running_program play(
      home, {program, "--attach", fast ? "--fps=1000" : "--fps=60", "--play_forward"}, display,
      "play");
  // Playback starts once the second instance has handed the command over: its own start
  // (a process, a display connection) is not the player's playback.
  play.wait(10000);
  r = watch(view, at);
  bench::running_program stop(home, {program, "--attach", "--exit"}, display, "exit");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return r;
}

result mpv(const std::string& movie, bool fast, const std::string& display) {
  result r;
  bench::program_home home;
  bench::screen view(display);
  std::vector<std::string> argv{"mpv",        "--no-config",    "--vo=x11",
                                "--no-audio", "--really-quiet", "--loop-file=inf"};
  if (fast) argv.push_back("--untimed");
  argv.push_back(movie);
  bench::running_program p(home, argv, display, "mpv");
  const auto at = find_square(view, 30000);
  if (at.first < 0) {
    r.why = "no picture within 30 s";
    return r;
  }
  return watch(view, at);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string program = argc > 3 ? argv[3] : VKR_VELKARO;
  if (!vkr::testing::detail::in_path("mpv") || !vkr::testing::detail::in_path("ffmpeg")) {
    std::fprintf(stderr, "movie_shown: needs mpv and the ffmpeg program\n");
    return 1;
  }
  const bench::fixture_folder folder("vkr_bench_movie_shown");
  struct movie {
    const char* name;
    int width, height, seconds;
    fs::path file;
  };
  std::vector<movie> movies;
  if (only.empty() || only == "hd") movies.push_back({"1920x1080 H.264", 1920, 1080, 20, {}});
  if (only.empty() || only == "uhd") movies.push_back({"3840x2160 H.264", 3840, 2160, 10, {}});
  for (auto& m : movies) {
    m.file = folder.path() / (std::to_string(m.width) + ".mov");
    if (!make_movie(m.file, m.width, m.height, m.seconds)) {
      std::fprintf(stderr, "movie_shown: the ffmpeg program could not make the movie\n");
      return 1;
    }
  }
  vkr::testing::xvfb_server x;
  if (!bench::start_server(x)) return 1;
  vkr::testing::window_manager wm;
  std::string why;
  if (!wm.start(x.display(), why)) {
    std::fprintf(stderr, "movie_shown: no window manager: %s\n", why.c_str());
    return 1;
  }
  std::printf("player: %s\n", program.c_str());
  std::vector<std::string> lines;
  for (const auto& m : movies)
    for (const bool fast : {false, true}) {
      std::vector<double> ours, ours_adv, theirs, theirs_adv;
      const std::string before = bench::load_average();
      for (int i = 0; i < runs; ++i) {
        const result a = player(program, m.file.string(), fast, x.display());
        const result b = mpv(m.file.string(), fast, x.display());
        std::printf("%s %s run %d: player %.1f shown (%.1f advanced) %s, mpv %.1f (%.1f) %s\n",
                    m.name, fast ? "fast" : "at 60", i + 1, a.shown, a.advanced, a.why.c_str(),
                    b.shown, b.advanced, b.why.c_str());
        std::fflush(stdout);
        ours.push_back(a.shown), ours_adv.push_back(a.advanced);
        theirs.push_back(b.shown), theirs_adv.push_back(b.advanced);
      }
      char line[320];
      std::snprintf(line, sizeof line,
                    "%-16s %-12s player %6.1f fps (advanced %6.1f)  mpv %6.1f fps (advanced "
                    "%6.1f)  ratio %.2f  [load %s .. %s]",
                    m.name, fast ? "fastest" : "at 60 fps", median(ours), median(ours_adv),
                    median(theirs), median(theirs_adv), median(ours) / median(theirs),
                    before.c_str(), bench::load_average().c_str());
      lines.push_back(line);
    }
  std::printf(
      "\nframes shown a second over 5 s of playback (screen read back), median of %d "
      "alternated runs\n",
      runs);
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

// Processor time of a stopped player: the real program on a private X server under the
// window manager, showing a still, a sequence, two movies or a still under a brush layer, stopped,
// its CPU time (every thread of the player and of every process it started, from /proc) over 10 s
// with its window in the foreground and then with another window on top holding the focus; on the
// machine as it is and under a background load of busy threads (twice the processor count).
// Goals: at most 0.2 s in 10 s, and in the foreground at most 0.05 s more than in the
// background in the same run. Arguments: [runs (default 1)] [the player program (default
// the one built beside this benchmark), to measure another build the same way].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_load.h"
#include "bench/fixture_folder.h"
#include "formats/format.h"
#include "foundation/image.h"
#include "platform/parallel.h"
#include "shell/main/version.h"
// Last: it brings Xlib.
#include "bench/screen_watch.h"

namespace {

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

constexpr std::uint32_t measure_ms = 10000;

int run(const std::string& command) { return std::system(command.c_str()); }

// The pids of the process and of every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  std::vector<std::pair<pid_t, pid_t>> parent_of;  // pid, parent
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
      parent_of.emplace_back(std::stoi(name), ppid);
  }
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent_of)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

// Nanoseconds on a processor of every thread of the process tree (the scheduler's own count,
// the finer form of utime + stime), and its threads named llvmpipe.
struct tree_cpu {
  std::uint64_t ns = 0;
  int llvmpipe_threads = 0;
};

tree_cpu cpu_of_tree(pid_t root) {
  tree_cpu sum;
  for (const pid_t pid : process_tree(root)) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream in(task.path() / "schedstat");
      std::uint64_t on_cpu = 0;
      if (in >> on_cpu) sum.ns += on_cpu;
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      sum.llvmpipe_threads += name.rfind("llvmpipe", 0) == 0;
    }
  }
  return sum;
}

double cpu_seconds_over(pid_t pid, std::uint32_t ms) {
  const std::uint64_t before = cpu_of_tree(pid).ns;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return double(cpu_of_tree(pid).ns - before) / 1e9;
}

// A plain window of the whole screen that takes the focus from the player and covers it.
class cover_window {
 public:
  explicit cover_window(const std::string& display)
      : display_(display), d_(XOpenDisplay(display.c_str())) {}
  ~cover_window() {
    if (d_) XCloseDisplay(d_);
  }
  cover_window(const cover_window&) = delete;
  cover_window& operator=(const cover_window&) = delete;
  bool show() {
    if (!d_) return false;
    const int s = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, unsigned(DisplayWidth(d_, s)),
                             unsigned(DisplayHeight(d_, s)), 0, 0, WhitePixel(d_, s));
    XStoreName(d_, w_, "velkaro idle cover");
    XMapRaised(d_, w_);
    XSync(d_, False);
    return run("DISPLAY=" + display_ +
               " xdotool search --sync --name 'velkaro idle cover' windowactivate --sync "
               ">/dev/null 2>&1") == 0;
  }
  void hide() {
    if (!d_ || !w_) return;
    XDestroyWindow(d_, w_);
    XSync(d_, False);
    w_ = 0;
  }

 private:
  std::string display_;
  Display* d_ = nullptr;
  Window w_ = 0;
};

struct figures {
  double focused = -1, background = -1;
  int llvmpipe_threads = 0;
};

// The player started on the display with the files, left to settle, then measured in the
// foreground and in the background.
figures measure(const std::string& program, const std::vector<std::string>& files,
                const std::vector<std::string>& commands, const std::string& display) {
  figures f;
  bench::program_home home;
  std::vector<std::string> argv{program, "--transient"};
  argv.insert(argv.end(), files.begin(), files.end());
  bench::running_program player(home, argv, display, "velkaro");
  if (!player.started()) return f;
  const std::string env = "DISPLAY=" + display + " ";
  const std::string title = vkr::app::window_title("");
  // The window's title names the composition, which a start with files leaves unnamed.
  const std::uint64_t end = now_ms() + 30000;
  while (now_ms() < end && run(env + "xdotool search --name '" + title + "' >/dev/null 2>&1") != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Layers that no file gives, from a second start as a user's script would add them.
  for (const std::string& command : commands) {
    bench::running_program second(home, {program, "--attach", command}, display, "second");
    second.wait(20000);
  }
  // The first pictures, the preload of what fits and the readers' start come first.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  run(env + "xdotool search --name '" + title + "' windowactivate --sync >/dev/null 2>&1; " + env +
      "xdotool mousemove 1915 1195 >/dev/null 2>&1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  f.focused = cpu_seconds_over(player.pid(), measure_ms);
  f.llvmpipe_threads = cpu_of_tree(player.pid()).llvmpipe_threads;
  cover_window cover(display);
  if (cover.show()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    f.background = cpu_seconds_over(player.pid(), measure_ms);
  }
  cover.hide();
  return f;
}

bool make_movie(const fs::path& file, const std::string& size, const std::string& codec) {
  return run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -t 4 " +
             codec + " '" + file.string() + "'") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::string program = argc > 2 ? argv[2] : VKR_VELKARO;
  const bench::fixture_folder folder("vkr_bench_idle_cpu");
  img::image plate("BGR", 8, 1920, 1080);
  plate.fill_bgra(40, 80, 120, 0);
  const std::string still = (folder.path() / "still.png").string();
  img::export_image(plate, still.c_str());
  const fs::path seq = folder.path() / "seq";
  fs::create_directories(seq);
  const std::string sequence = bench::write_marked_sequence(
      seq, 25, [](int f, float n) { return Imf::Rgba(0.9f, 0.04f * f, 0.9f + 0.1f * n, 1.f); });
  const fs::path hd = folder.path() / "hd.mp4", half = folder.path() / "half.mov";
  if (!make_movie(hd, "1920x1080", "-c:v libx264 -pix_fmt yuv420p") ||
      !make_movie(half, "1280x720", "-c:v prores_ks -profile:v 2")) {
    std::fprintf(stderr, "idle_cpu: the ffmpeg program could not make the movies\n");
    return 1;
  }
  struct scene {
    const char* name;
    std::vector<std::string> files, commands;
  } scenes[] = {{"still", {still}, {}},
                {"sequence", {sequence}, {}},
                {"two movies", {hd.string(), half.string()}, {}},
                {"brush layer", {still}, {"--new_brush_layer"}}};

  vkr::testing::xvfb_server x;
  if (!bench::start_server(x)) return 1;
  vkr::testing::window_manager wm;
  std::string why;
  if (!wm.start(x.display(), why)) {
    std::fprintf(stderr, "idle_cpu: no window manager: %s\n", why.c_str());
    return 1;
  }
  std::printf("player: %s\n", program.c_str());
  std::vector<std::string> lines;
  for (const bool loaded : {false, true}) {
    bench::busy_load load(loaded);
    for (const scene& sc : scenes) {
      std::vector<double> fg, bg;
      int llvmpipe = 0;
      const std::string before = bench::load_average();
      for (int r = 0; r < runs; ++r) {
        const figures f = measure(program, sc.files, sc.commands, x.display());
        fg.push_back(f.focused);
        bg.push_back(f.background);
        llvmpipe = std::max(llvmpipe, f.llvmpipe_threads);
        std::printf("%s %s run %d: focused %.3f s, background %.3f s in 10 s\n",
                    loaded ? "loaded" : "quiet", sc.name, r + 1, f.focused, f.background);
        std::fflush(stdout);
      }
      std::sort(fg.begin(), fg.end());
      std::sort(bg.begin(), bg.end());
      const double a = fg[fg.size() / 2], b = bg[bg.size() / 2];
      char line[320];
      std::snprintf(line, sizeof line,
                    "%-7s %-11s focused %6.3f s  background %6.3f s  difference %+6.3f s  "
                    "llvmpipe threads %d  [load %s .. %s]",
                    loaded ? "loaded" : "quiet", sc.name, a, b, a - b, llvmpipe, before.c_str(),
                    bench::load_average().c_str());
      lines.push_back(line);
    }
  }
  std::printf(
      "\nCPU time of a stopped player in 10 s (every thread of it and of its children), median "
      "of %d runs; loaded: %d busy threads; goals: each <= 0.2 s, focused <= background + "
      "0.05 s\n",
      runs, bench::busy_thread_count());
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

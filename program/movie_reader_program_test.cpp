// The player on a movie whose reader misbehaves as a broken decoder does: it stops
// answering, spins, reads in a loop, waits on a device, trickles its reply, works slowly,
// crashes or is killed. The window goes on answering forwarded lines, a quit is carried
// out within its bound, the reader is killed, reaped and told on standard error, and a
// new reader shows the frames that follow.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/command_line.h"
#include "media/test_movies.h"
#include "platform/instance.h"
#include "program/program_test_kit.h"
#include "sources/movie_protocol.h"

#ifdef VKR_MOVHOST_TEST_PATTERN

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// The player finds its movie reader in its own program's folder: a folder of the test's
// home holds a copy of the program, its texts, and the tests' movie reader as movhost.
fs::path program_folder_with_test_reader(const program_home& home) {
  const fs::path folder = home.root / "bin";
  const fs::path built = fs::path(VKR_VELKARO).parent_path();
  fs::create_directories(folder / "config");
  const auto place = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);  // the same file system: no copy
    if (ec) fs::copy_file(from, to);
  };
  place(VKR_VELKARO, folder / "velkaro");
  place(VKR_MOVHOST_TEST_PATTERN, folder / "movhost");
  for (const char* text : {"messages.txt", "keydefs.txt"})
    fs::copy_file(built / "config" / text, folder / "config" / text);
  return folder;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder of the player's forwarding socket, once it listens; empty when it does not.
std::string player_socket_folder(const program_home& home) {
  for (const std::uint64_t end = now_ms() + 20000; now_ms() < end; ::usleep(20000)) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home.root / "run", ec), stop; !ec && it != stop;
         it.increment(ec))
      if (it->is_socket(ec)) return it->path().parent_path().string() + "/";
  }
  return {};
}

bool gone(pid_t id) { return !fs::exists("/proc/" + std::to_string(id)); }

// The processes whose parent is id.
std::vector<pid_t> children_of(pid_t id) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(id) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) found.push_back(child);
  }
  return found;
}

// The fields of a process's stat line after its name: state, parent, ...; empty once gone.
std::vector<std::string> stat_of(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> fields;
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return fields;
  std::istringstream rest(line.substr(end + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

std::string name_of(pid_t id) { return contents("/proc/" + std::to_string(id) + "/comm"); }

bool named_with(pid_t id, const std::string& ending) {
  const std::string name = name_of(id);
  return name.size() > ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The resident parent of the readers, and the spare reader that it forks ahead, name
// themselves so; a reader takes the program's name back.
bool is_reader_parent(pid_t id) { return named_with(id, " parent\n"); }
bool is_spare_reader(pid_t id) { return named_with(id, " spare\n"); }

std::string command_line(pid_t id) {
  std::string all = contents("/proc/" + std::to_string(id) + "/cmdline");
  for (char& c : all)
    if (c == '\0') c = ' ';
  while (!all.empty() && all.back() == ' ') all.pop_back();
  return all;
}

// A reader forked by the resident parent runs its image: its command line is the program
// alone, where one started by its exec has the movie after it.
bool forked(pid_t reader) { return command_line(reader).find(' ') == std::string::npos; }

// Milliseconds of the steady clock at which a process started.
std::uint64_t started_at_ms(pid_t id) {
  const std::vector<std::string> f = stat_of(id);
  if (f.size() < 20) return 0;
  // Ticks since boot; the boot clock runs ahead of the steady clock by the time suspended.
  timespec boot{}, steady{};
  ::clock_gettime(CLOCK_BOOTTIME, &boot);
  ::clock_gettime(CLOCK_MONOTONIC, &steady);
  const std::int64_t ahead_ms =
      (boot.tv_sec - steady.tv_sec) * 1000 + (boot.tv_nsec - steady.tv_nsec) / 1000000;
  return std::stoull(f[19]) * 1000 / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)) -
         static_cast<std::uint64_t>(ahead_ms);
}

// User and system ticks of a process.
std::uint64_t cpu_ticks_of(pid_t id) {
  const std::vector<std::string> f = stat_of(id);
  return f.size() < 13 ? 0 : std::stoull(f[11]) + std::stoull(f[12]);
}

// What a process has written so far, 0 when that cannot be seen.
std::int64_t bytes_written(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/io");
  std::string key;
  for (std::int64_t value; in >> key >> value;)
    if (key == "wchar:") return value;
  return 0;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A test-pattern movie of 64 x 48 pictures at 25 frames a second (frame n at movie time
// 24 n), ten seconds long; its frame n is red n in every pixel.
constexpr const char* pattern_movie =
    "velkaro test pattern 1\nwidth=64\nheight=48\nduration=6000\ntime_scale=600\n"
    "frame_rate=25\ncodec=avc1\n";

// The player on one movie with the tests' reader as its movhost, in a home of its own.
class movie_player {
 public:
  // A description of the test pattern with these lines added, in the home.
  explicit movie_player(const std::string& lines) {
    movie_ = (home_.root / "take.mov").string();
    std::ofstream(movie_) << pattern_movie << lines;
  }
  // A movie file of the caller's.
  movie_player(const std::string& file, bool) : movie_(file) {}
  ~movie_player() {
    if (player_.pid > 0 && ::waitpid(player_.pid, nullptr, WNOHANG) == 0)
      vkr::testing::detail::stop(player_.pid, false);
  }

  const std::string& movie() const { return movie_; }
  const started& player() const { return player_; }
  program_home& home() { return home_; }

  started start(const std::vector<std::string>& args, const std::string& name) {
    started s;
    s.output = home_.root / (name + ".out");
    const int fd = ::open(s.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv{(folder_ / "velkaro").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    s.pid = vkr::testing::detail::spawn(argv, home_.environment(display_), fd);
    if (fd >= 0) ::close(fd);
    return s;
  }
  // The player playing the movie, frame after frame.
  bool play(const std::vector<std::string>& before = {}) {
    std::vector<std::string> args{"--transient"};
    args.insert(args.end(), before.begin(), before.end());
    args.insert(args.end(), {movie_, "--play_forward"});
    player_ = start(args, "player");
    return player_.pid > 0;
  }
  // The process id in the n-th stalled reader's marker once it stands, -1 when it does
  // not within ms.
  pid_t stalled(int n, std::uint32_t ms) const {
    const fs::path marker = movie_ + ".stalled" + (n == 1 ? "" : "." + std::to_string(n));
    for (const std::uint64_t end = now_ms() + ms;; ::usleep(5000)) {
      if (fs::exists(marker)) return std::stoi(contents(marker));
      if (now_ms() >= end) return -1;
    }
  }
  // Hands a line over as a second start hands it; the milliseconds until the player had
  // run it, or -1 when it was not delivered.
  std::int64_t forward(const std::vector<std::string>& line) {
    if (socket_folder_.empty()) socket_folder_ = player_socket_folder(home_);
    std::vector<std::string> all{"velkaro"};
    all.insert(all.end(), line.begin(), line.end());
    const std::uint64_t began = now_ms();
    const auto result =
        vkr::platform::forward_command_line(socket_folder_, join_command_line(all), 20000);
    if (result != vkr::platform::forward_result::delivered) return -1;
    return static_cast<std::int64_t>(now_ms() - began);
  }
  std::int64_t forward_harmless() {
    return forward({"--attach_nf", "--print_field=global:layer_count"});
  }
  // A later start that hands the player --exit; true once it has handed it over.
  bool forward_exit() {
    const started later = start({"--attach", "--exit"}, "later");
    return later.pid > 0 && wait_exit(later, 20000) == 0;
  }
  // The pixels of the window that show frame n of the test pattern, after pausing there.
  int pixels_of_frame(int n) {
    const started pause =
        start({"--attach_nf", "--play_forward", "--global:frame=" + std::to_string(n)}, "pause");
    if (wait_exit(pause, 20000) != 0) return -1;
    return pixels_showing(
        [n](const shot& s) {
          int shown = 0;
          for (const std::uint32_t pixel : s.rgb)
            if (static_cast<int>(pixel >> 16) == n && (pixel >> 8 & 0xFF) < 48 &&
                (pixel & 0xFF) < 64)
              ++shown;
          return shown;
        },
        64 * 48);
  }
  // The largest count of the window's screenshots within 10 s, up to want.
  int pixels_showing(const std::function<int(const shot&)>& count, int want) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return -1;
    int shown = 0;
    for (const std::uint64_t until = now_ms() + 10000; shown < want && now_ms() < until;) {
      ::usleep(100000);
      const Window window = find_window(x, DefaultRootWindow(x), vkr::app::product_title());
      shot s;
      if (!window || !take_screenshot(x, window, s)) continue;
      shown = std::max(shown, count(s));
    }
    XCloseDisplay(x);
    return shown;
  }
  // The player started with nothing to show.
  bool open_nothing() {
    player_ = start({"--transient"}, "player");
    return player_.pid > 0;
  }
  // The player's readers: its children but the readers' resident parent and its spare.
  std::vector<pid_t> readers() const {
    std::vector<pid_t> found;
    for (const pid_t c : children_of(player_.pid))
      if (!is_reader_parent(c) && !is_spare_reader(c)) found.push_back(c);
    return found;
  }
  // The player's movie reader, its only one; -1 when there is none or more than one.
  pid_t reader() const {
    const std::vector<pid_t> r = readers();
    return r.size() == 1 ? r[0] : -1;
  }
  // The readers' resident parent once it serves, other than old; -1 when none comes
  // within ms.
  pid_t reader_parent(std::uint32_t ms, pid_t old = -1) const {
    for (const std::uint64_t end = now_ms() + ms;; ::usleep(10000)) {
      for (const pid_t c : children_of(player_.pid)) {
        const std::vector<std::string> f = stat_of(c);
        if (c != old && is_reader_parent(c) && !f.empty() && f[0] != "Z") return c;
      }
      if (now_ms() >= end) return -1;
    }
  }
  // A reader not among these, once one runs; -1 when none comes within ms.
  pid_t new_reader(const std::vector<pid_t>& known, std::uint32_t ms) const {
    for (const std::uint64_t end = now_ms() + ms; now_ms() < end; ::usleep(10000))
      for (const pid_t r : readers())
        if (std::find(known.begin(), known.end(), r) == known.end()) return r;
    return -1;
  }
  // A reader other than old, once one runs; -1 when none comes within ms.
  pid_t reader_other_than(pid_t old, std::uint32_t ms) const {
    for (const std::uint64_t end = now_ms() + ms; now_ms() < end; ::usleep(10000)) {
      const pid_t r = reader();
      if (r > 0 && r != old) return r;
    }
    return -1;
  }
  // Until the player's output holds the text, at most ms; the time it took, or -1.
  std::int64_t until_said(const std::string& text, std::uint32_t ms) const {
    const std::uint64_t began = now_ms();
    for (const std::uint64_t end = began + ms; now_ms() < end; ::usleep(10000))
      if (player_.text().find(text) != std::string::npos)
        return static_cast<std::int64_t>(now_ms() - began);
    return -1;
  }
  std::string told(const std::string& text) const { return "\"" + movie_ + "\": " + text; }

 private:
  program_home home_;
  fs::path folder_ = program_folder_with_test_reader(home_);
  std::string movie_;
  std::string display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  started player_;
  std::string socket_folder_;
};

// A stall of the first reader: at which decode and how, and what the player says of it.
struct stall_case {
  const char* lines;
  const char* told;
};

// The reader stalls; the window answers a forwarded line within 3 s, the stalled reader
// is reaped by then, and a new reader shows frame 20.
void stall_holds_the_window_at_most_3_s(const stall_case& c) {
  SCOPED_TRACE(c.lines);
  movie_player p(c.lines);
  ASSERT_TRUE(p.play());
  const pid_t reader = p.stalled(1, 30000);
  const std::uint64_t stalled = now_ms();
  ASSERT_GT(reader, 0) << p.player().text();
  const std::int64_t took = p.forward_harmless();
  EXPECT_GE(took, 0) << p.player().text();
  EXPECT_LT(now_ms() - stalled, 3000u) << p.player().text();
  EXPECT_TRUE(gone(reader));  // reaped by the player by then
  EXPECT_EQ(p.pixels_of_frame(20), 64 * 48) << p.player().text();
  EXPECT_TRUE(p.forward_exit());
  EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
  const std::string out = p.player().text();
  EXPECT_EQ(count_of(out, p.told(c.told)), 1) << out;
  EXPECT_EQ(count_of(out, p.told("The movie reader was started again\n")), 1) << out;
}

constexpr const char* no_progress =
    "The movie reader made no progress for 2 seconds and was stopped";
constexpr const char* busy = "The movie reader kept the processor busy without finishing a picture";
constexpr const char* trickles = "The movie reader sent less than 64 KiB of its reply in 2 seconds";

TEST(movie_reader_program, a_reader_that_stops_answering_holds_the_window_at_most_3_s) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const stall_case& c : {stall_case{"stall_at_frame=0\n", no_progress},
                              stall_case{"stall_at_frame=6\nstall=stop\n", no_progress}})
    stall_holds_the_window_at_most_3_s(c);
}

TEST(movie_reader_program, a_reader_that_works_without_answering_holds_the_window_at_most_3_s) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const stall_case& c : {stall_case{"stall_at_frame=3\nstall=spin\n", busy},
                              stall_case{"stall_at_frame=3\nstall=read\n", busy},
                              stall_case{"stall_at_frame=3\nstall=device\n", no_progress},
                              stall_case{"stall_at_frame=3\nstall=trickle\n", trickles}})
    stall_holds_the_window_at_most_3_s(c);
}

TEST(movie_reader_program, a_quit_during_a_stalled_reply_is_carried_out_in_time) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const char* stall : {"sleep", "spin", "read", "device", "trickle"})
    for (const bool signal : {true, false}) {
      SCOPED_TRACE(std::string(stall) + (signal ? ", SIGTERM" : ", a forwarded --exit"));
      movie_player p(std::string("stall_at_frame=2\nstall=") + stall + "\n");
      ASSERT_TRUE(p.play());
      const pid_t reader = p.stalled(1, 30000);
      ASSERT_GT(reader, 0) << p.player().text();
      // The signal within 2 s, the forwarded exit within the 2 s stuck bound and 2 s more:
      // timed from when the request is with the player.
      std::uint64_t asked = 0;
      if (signal) {
        ASSERT_EQ(::kill(p.player().pid, SIGTERM), 0);
        asked = now_ms();
      } else {
        ASSERT_TRUE(p.forward_exit());
        asked = now_ms();
      }
      const std::uint32_t bound = signal ? 3000 : 6000;
      EXPECT_EQ(wait_exit(p.player(), bound), 0) << p.player().text();
      EXPECT_LT(now_ms() - asked, bound);
      // Nothing of the reader is left: the vfork child dies with it.
      for (const std::uint64_t end = now_ms() + 2000; !gone(reader) && now_ms() < end;)
        ::usleep(10000);
      EXPECT_TRUE(gone(reader));
    }
}

TEST(movie_reader_program, readers_that_all_stall_leave_the_window_free_and_the_movie_unread) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // Every reader, the first and the three replacements, stalls at its first frame, and
  // each takes a second to start, as on a busy machine.
  movie_player p("stall_at_frame=0\nstall_readers=4\nstart_ms=1000\n");
  ASSERT_TRUE(p.play());
  ASSERT_GT(p.stalled(1, 30000), 0) << p.player().text();
  const std::uint64_t first = now_ms();
  const std::string unread = p.told("The movie reader failed 4 times; the movie stays unread\n");
  // Lines come one after another the whole time: none waits more than a stalled reply.
  // The window is held while a line waits longer than an answer takes.
  std::int64_t longest = 0, held = 0;
  while (p.player().text().find(unread) == std::string::npos && now_ms() - first < 40000) {
    const std::int64_t took = p.forward_harmless();
    ASSERT_GE(took, 0) << p.player().text();
    longest = std::max(longest, took);
    if (took > 100) held += took;
  }
  const std::uint64_t elapsed = now_ms() - first;
  EXPECT_LT(longest, 3000) << p.player().text();
  for (int n = 2; n <= 4; ++n) EXPECT_GT(p.stalled(n, 0), 0) << n;
  // Four stalled replies of 2 s hold it; the starts, a second each, happen beside it.
  EXPECT_LT(held, 4 * 3000) << p.player().text();
  EXPECT_LT(elapsed, 4 * 3000u + 3 * 1500u) << p.player().text();
  RecordProperty("window_held_ms", static_cast<int>(held));
  std::printf(
      "from the first fault to \"stays unread\": %llu ms, the window held %lld ms, the longest "
      "line %lld ms\n",
      static_cast<unsigned long long>(elapsed), static_cast<long long>(held),
      static_cast<long long>(longest));
  // The layer stays, failed; the window answers at once.
  EXPECT_LT(p.forward_harmless(), 1000);
  EXPECT_EQ(p.reader(), -1);
  EXPECT_TRUE(p.forward_exit());
  EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
  const std::string out = p.player().text();
  EXPECT_EQ(count_of(out, unread), 1) << out;
  EXPECT_EQ(count_of(out, "stays unread"), 1) << out;
}

// The beginnings and ends of the reader's decodes so far (decode_log=1).
std::vector<std::pair<std::uint64_t, std::uint64_t>> decodes_of(const movie_player& p) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
  std::ifstream in(p.movie() + ".decodes");
  for (std::uint64_t a, b; in >> a >> b;) found.emplace_back(a, b);
  return found;
}

TEST(movie_reader_program, a_slow_reader_that_works_is_kept_and_lines_wait_at_most_a_tick) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // Each frame takes 0.6 s of slow work, with a picture finished every 0.1 s on the way:
  // far slower than playback, but at work. The preload workers ask it for frames too.
  movie_player p("decode_work_ms=600\nwork_frames=6\ndecode_log=1\n");
  ASSERT_TRUE(p.play());
  for (const std::uint64_t end = now_ms() + 20000; decodes_of(p).size() < 2 && now_ms() < end;)
    ::usleep(10000);
  const pid_t reader = p.reader();
  ASSERT_GT(reader, 0) << p.player().text();
  // Lines handed over while it plays wait at most for one tick's reads: the exchange under
  // way when the tick asked for its frame, and its own.
  std::vector<std::pair<std::uint64_t, std::int64_t>> lines;
  for (const std::uint64_t end = now_ms() + 8000; now_ms() < end; ::usleep(150000)) {
    const std::uint64_t sent = now_ms();
    const std::int64_t took = p.forward_harmless();
    ASSERT_GE(took, 0) << p.player().text();
    lines.emplace_back(sent, took);
  }
  std::uint64_t slowest = 0;
  for (const auto& [began, ended] : decodes_of(p)) slowest = std::max(slowest, ended - began);
  for (const auto& [sent, took] : lines)
    EXPECT_LT(took, static_cast<std::int64_t>(2 * slowest * 3 / 2))
        << "a line sent at " << sent << "; the slowest decode " << slowest << " ms";
  EXPECT_EQ(p.reader(), reader);
  // A quit signal meanwhile ends it within 2 s.
  ASSERT_EQ(::kill(p.player().pid, SIGTERM), 0);
  const std::uint64_t asked = now_ms();
  EXPECT_EQ(wait_exit(p.player(), 3000), 0) << p.player().text();
  EXPECT_LT(now_ms() - asked, 3000u);
  EXPECT_EQ(p.player().text().find("The movie reader"), std::string::npos) << p.player().text();
}

TEST(movie_reader_program, a_reader_that_is_killed_is_replaced_and_told_how_it_ended_once) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // A real movie, read by the shipped back end: 100 lossless pictures of the pattern.
  namespace t = vkr::media::test;
  t::movie_recipe recipe;
  recipe.frames = 100;
  recipe.video = {"-c:v", "png", "-pix_fmt", "rgb24"};
  const std::string movie = t::make_movie("killed.mov", recipe);
  ASSERT_FALSE(movie.empty()) << "the ffmpeg program could not make the movie";
  for (const int sig : {SIGKILL, SIGSEGV}) {
    SCOPED_TRACE(sig);
    movie_player p(movie, true);
    // Without the cache every frame shown is asked of the reader, so its end is met soon.
    ASSERT_TRUE(p.play({"--toggle_disable_caching_globally"}));
    // Once it has sent a few frames: the movie is open and plays.
    pid_t first = -1;
    for (const std::uint64_t end = now_ms() + 20000;
         (first < 0 || bytes_written(first) < 5 * vkr::frame_reply_size(64, 48)) && now_ms() < end;
         ::usleep(10000))
      first = p.reader();
    ASSERT_GT(bytes_written(first), 5 * vkr::frame_reply_size(64, 48)) << p.player().text();
    ASSERT_EQ(::kill(first, sig), 0);
    const pid_t second = p.reader_other_than(first, 5000);
    EXPECT_GT(second, 0) << p.player().text();
    EXPECT_TRUE(gone(first));
    // The movie has shown pictures: its replacement is forked, a child of the player.
    EXPECT_TRUE(forked(second)) << command_line(second);
    // The frames that follow come from the new reader: frame 70, exactly.
    const started pause = p.start({"--attach_nf", "--play_forward", "--global:frame=70"}, "pause");
    EXPECT_EQ(wait_exit(pause, 20000), 0) << pause.text();
    const int exact = p.pixels_showing(
        [](const shot& s) {
          const auto pattern_at = [&s](int ox, int oy) {
            for (int y = 0; y < 48; ++y)
              for (int x = 0; x < 64; ++x) {
                std::uint8_t bgr[3];
                t::pattern_pixel(70, x, y, 64, 48, bgr);
                if (s.at(ox + x, oy + y) !=
                    (std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0]))
                  return false;
              }
            return true;
          };
          for (int oy = 0; oy + 48 <= s.height; ++oy)
            for (int ox = 0; ox + 64 <= s.width; ++ox)
              if (pattern_at(ox, oy)) return 64 * 48;
          return 0;
        },
        64 * 48);
    EXPECT_EQ(exact, 64 * 48) << p.player().text();
    EXPECT_TRUE(p.forward_exit());
    EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
    const std::string out = p.player().text();
    EXPECT_EQ(
        count_of(out, p.told("The movie reader ended by signal " + std::to_string(sig) + "\n")), 1)
        << out;
    EXPECT_EQ(count_of(out, "The movie reader ended"), 1) << out;
    EXPECT_EQ(count_of(out, p.told("The movie reader was started again\n")), 1) << out;
  }
}

TEST(movie_reader_program, a_frame_that_crashes_its_reader_stays_failed_and_the_movie_plays_on) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const auto& [how, told] :
       {std::pair<const char*, const char*>{"segv", "The movie reader ended by signal 11\n"},
        std::pair<const char*, const char*>{"exit", "The movie reader ended with exit code 3\n"}}) {
    SCOPED_TRACE(how);
    // Two seconds long and played in a loop: frame 10 comes round again and again.
    movie_player p(std::string("crash_at_time=240\ncrash=") + how + "\n");
    { std::ofstream(p.movie(), std::ios::app) << "duration=1200\n"; }
    ASSERT_TRUE(p.play());
    const fs::path crashed = p.movie() + ".crashed";
    for (const std::uint64_t end = now_ms() + 30000; !fs::exists(crashed) && now_ms() < end;)
      ::usleep(10000);
    ASSERT_TRUE(fs::exists(crashed)) << p.player().text();
    ::usleep(5000000);  // two more times round the loop
    // The frames after it show, from a new reader; only one reader met frame 10.
    EXPECT_EQ(p.pixels_of_frame(30), 64 * 48) << p.player().text();
    EXPECT_EQ(count_of(contents(crashed), "\n"), 1);
    EXPECT_TRUE(p.forward_exit());
    EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
    const std::string out = p.player().text();
    EXPECT_EQ(count_of(out, p.told(told)), 1) << out;
    EXPECT_EQ(count_of(out, p.told("The movie reader was started again\n")), 1) << out;
    EXPECT_EQ(out.find("stays unread"), std::string::npos) << out;
  }
}

// A second test pattern, 80 x 60, told apart from the first by its size.
std::string second_movie(const program_home& home) {
  const std::string movie = (home.root / "second.mov").string();
  std::ofstream(movie) << "velkaro test pattern 1\nwidth=80\nheight=60\nduration=6000\n"
                          "time_scale=600\nframe_rate=25\ncodec=avc1\n";
  return movie;
}

// Until the reader has written a frame of the size, at most ms.
bool wrote_a_frame(pid_t reader, int width, int height, std::uint32_t ms) {
  for (const std::uint64_t end = now_ms() + ms; now_ms() < end; ::usleep(10000))
    if (bytes_written(reader) >= vkr::frame_reply_size(width, height)) return true;
  return false;
}

TEST(movie_reader_program, no_parent_before_the_first_picture_then_readers_are_forked_children) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  movie_player p("decode_log=1\n");
  ASSERT_TRUE(p.open_nothing());
  // A player with nothing to show, for a while: no child at all.
  ASSERT_GE(p.forward_harmless(), 0) << p.player().text();
  ::usleep(1000000);
  EXPECT_TRUE(children_of(p.player().pid).empty());

  ASSERT_GE(p.forward({"--attach_nf", p.movie(), "--play_forward"}), 0) << p.player().text();
  const pid_t first = p.new_reader({}, 20000);
  ASSERT_GT(first, 0) << p.player().text();
  EXPECT_FALSE(forked(first)) << command_line(first);
  const pid_t parent = p.reader_parent(30000);
  ASSERT_GT(parent, 0) << p.player().text();
  // Started once the first picture had been read (to the clock's ticks).
  for (const std::uint64_t end = now_ms() + 5000; decodes_of(p).empty() && now_ms() < end;)
    ::usleep(10000);
  ASSERT_FALSE(decodes_of(p).empty());
  const std::uint64_t tick_ms = 1000 / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  EXPECT_GE(started_at_ms(parent) + tick_ms, decodes_of(p).front().second);

  // A movie opened later: its reader is a forked child of the player, and reads.
  ASSERT_GE(p.forward({"--attach_nf", second_movie(p.home())}), 0) << p.player().text();
  const pid_t second = p.new_reader({first}, 20000);
  ASSERT_GT(second, 0) << p.player().text();
  EXPECT_TRUE(forked(second)) << command_line(second);
  EXPECT_EQ(std::stoi(stat_of(second).at(1)), p.player().pid);
  EXPECT_TRUE(wrote_a_frame(second, 80, 60, 20000)) << p.player().text();

  // The parent and its spare wait for the next reader asleep, taking no processor time
  // once the spare has filled its heap.
  pid_t spare = -1;
  for (const std::uint64_t end = now_ms() + 10000; spare < 0 && now_ms() < end; ::usleep(10000))
    for (const pid_t c : children_of(p.player().pid))
      if (is_spare_reader(c)) spare = c;
  ASSERT_GT(spare, 0);
  EXPECT_EQ(std::stoi(stat_of(spare).at(1)), p.player().pid);
  ::usleep(2000000);
  const std::uint64_t before = cpu_ticks_of(parent), spare_before = cpu_ticks_of(spare);
  ::usleep(2000000);
  EXPECT_EQ(cpu_ticks_of(parent), before);
  EXPECT_EQ(cpu_ticks_of(spare), spare_before);
  EXPECT_EQ(stat_of(parent).at(0), "S");
  EXPECT_EQ(stat_of(spare).at(0), "S");
  EXPECT_TRUE(p.forward_exit());
  EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
  for (const pid_t id : {parent, spare, first, second}) {
    for (const std::uint64_t end = now_ms() + 3000; !gone(id) && now_ms() < end;) ::usleep(10000);
    EXPECT_TRUE(gone(id)) << id;
  }
  EXPECT_EQ(p.player().text().find("The movie reader"), std::string::npos) << p.player().text();
}

TEST(movie_reader_program, a_killed_player_leaves_neither_its_readers_nor_their_parent) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  movie_player p("");
  ASSERT_TRUE(p.play());
  const pid_t first = p.new_reader({}, 20000);
  ASSERT_GT(first, 0) << p.player().text();
  ASSERT_GT(p.reader_parent(30000), 0) << p.player().text();
  ASSERT_GE(p.forward({"--attach_nf", second_movie(p.home())}), 0) << p.player().text();
  const pid_t second = p.new_reader({first}, 20000);
  ASSERT_GT(second, 0) << p.player().text();
  EXPECT_TRUE(forked(second));
  // The player, its two readers, their parent and its spare.
  ASSERT_GE(processes_of(p.home()).size(), 4u);
  ASSERT_EQ(::kill(p.player().pid, SIGKILL), 0);
  wait_exit(p.player(), 5000);
  EXPECT_TRUE(vkr::testing::program::wait_for([&] { return processes_of(p.home()).empty(); }, 3000))
      << processes_of(p.home()).size() << " processes left";
}

TEST(movie_reader_program, a_killed_parent_is_bypassed_and_started_again_after_a_picture) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  movie_player p("");
  ASSERT_TRUE(p.play());
  const pid_t first = p.new_reader({}, 20000);
  ASSERT_GT(first, 0) << p.player().text();
  const pid_t parent = p.reader_parent(30000);
  ASSERT_GT(parent, 0) << p.player().text();
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  // The next movie's reader starts by its exec and shows its frames.
  ASSERT_GE(p.forward({"--attach_nf", second_movie(p.home())}), 0) << p.player().text();
  const pid_t second = p.new_reader({first}, 20000);
  ASSERT_GT(second, 0) << p.player().text();
  EXPECT_FALSE(forked(second)) << command_line(second);
  EXPECT_TRUE(wrote_a_frame(second, 80, 60, 20000)) << p.player().text();
  // Once it has, a new parent serves; the killed one is reaped.
  const pid_t again = p.reader_parent(30000, parent);
  EXPECT_GT(again, 0) << p.player().text();
  EXPECT_TRUE(gone(parent));
  // The first movie's reader was not touched.
  EXPECT_FALSE(gone(first));
  EXPECT_EQ(p.readers().size(), 2u);
  EXPECT_TRUE(p.forward_exit());
  EXPECT_EQ(wait_exit(p.player(), 20000), 0) << p.player().text();
  EXPECT_EQ(p.player().text().find("The movie reader"), std::string::npos) << p.player().text();
}

}  // namespace

#endif

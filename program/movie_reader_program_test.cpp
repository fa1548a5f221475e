// The player on a movie whose reader stops answering, at its first frame or later: the
// window goes on answering forwarded lines, the reader is killed, reaped and told on
// standard error, and a new reader shows the frames that follow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/command_line.h"
#include "platform/instance.h"
#include "program/program_test_kit.h"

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

TEST(movie_reader_program, a_reader_that_stops_answering_holds_the_window_at_most_3_s) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const char* stall : {"stall_at_frame=0\n", "stall_at_frame=6\nstall=stop\n"}) {
    program_home home;
    const fs::path folder = program_folder_with_test_reader(home);
    const std::string movie = (home.root / "take.mov").string();
    std::ofstream(movie) << "velkaro test pattern 1\nwidth=64\nheight=48\nduration=6000\n"
                            "time_scale=600\nframe_rate=25\ncodec=avc1\n"
                         << stall;
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const auto start = [&](const std::vector<std::string>& args, const std::string& name) {
      started s;
      s.output = home.root / (name + ".out");
      const int fd = ::open(s.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      std::vector<std::string> argv{(folder / "velkaro").string()};
      argv.insert(argv.end(), args.begin(), args.end());
      s.pid = vkr::testing::detail::spawn(argv, home.environment(display), fd);
      if (fd >= 0) ::close(fd);
      return s;
    };
    // Playing asks for frame after frame, until the first reader stalls.
    const started player = start({"--transient", movie, "--play_forward"}, "player");
    ASSERT_GT(player.pid, 0);
    const fs::path marker = movie + ".stalled";
    const std::uint64_t end = now_ms() + 30000;
    while (!fs::exists(marker) && now_ms() < end) ::usleep(10000);
    const std::uint64_t stalled = now_ms();
    ASSERT_TRUE(fs::exists(marker)) << stall << player.text();
    const pid_t reader = std::stoi(contents(marker));

    // A forwarded line, handed over as a second start hands it, is answered within 3 s
    // of the stall.
    const std::string socket_folder = player_socket_folder(home);
    ASSERT_FALSE(socket_folder.empty()) << player.text();
    const auto result = vkr::platform::forward_command_line(
        socket_folder,
        join_command_line({"velkaro", "--attach_nf", "--print_field=global:layer_count"}), 20000);
    const std::uint64_t answered = now_ms();
    EXPECT_EQ(result, vkr::platform::forward_result::delivered);
    EXPECT_LT(answered - stalled, 3000u) << stall << player.text();
    // The stalled reader is gone, reaped by the player, by then.
    EXPECT_TRUE(gone(reader)) << stall;

    // A new reader shows the frames that follow: frame 20's red is 20 in every pixel,
    // its blue and green the pixel's place.
    const started pause = start({"--attach_nf", "--play_forward", "--global:frame=20"}, "pause");
    EXPECT_EQ(wait_exit(pause, 20000), 0) << pause.text();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    int shown = 0;
    for (const std::uint64_t until = now_ms() + 10000; shown < 64 * 48 && now_ms() < until;) {
      ::usleep(100000);
      const Window window = find_window(x, DefaultRootWindow(x), vkr::app::product_title());
      shot s;
      if (!window || !take_screenshot(x, window, s)) continue;
      shown = 0;
      for (const std::uint32_t pixel : s.rgb)
        if ((pixel >> 16) == 20 && (pixel >> 8 & 0xFF) < 48 && (pixel & 0xFF) < 64) ++shown;
    }
    XCloseDisplay(x);
    EXPECT_EQ(shown, 64 * 48) << stall;
    const started last = start({"--attach", "--exit"}, "last");
    EXPECT_EQ(wait_exit(last, 20000), 0) << last.text();
    EXPECT_EQ(wait_exit(player, 20000), 0) << player.text();
    const std::string out = player.text();
    EXPECT_NE(out.find("\"" + movie +
                       "\": The movie reader made no progress for 2 seconds and was stopped\n"),
              std::string::npos)
        << stall << out;
    EXPECT_NE(out.find("\"" + movie + "\": The movie reader was started again\n"),
              std::string::npos)
        << stall << out;
  }
}

}  // namespace

#endif

// A second start of velkaro with a picture while a player runs: the second start hands
// its line over and ends, and the running player gains the picture as a layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "platform/test_kits/private_display.h"

namespace {

namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// The player's folders inside one private home, and each start's output in a file.
struct forwarding_home {
  fs::path root;
  forwarding_home() {
    char pattern[] = "/tmp/velkaro-forwarding-XXXXXX";
    root = ::mkdtemp(pattern);
    for (const char* d : {"config", "state", "data", "run", "tmp"})
      fs::create_directories(root / d);
    ::chmod((root / "run").c_str(), 0700);
  }
  ~forwarding_home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  forwarding_home(const forwarding_home&) = delete;
  forwarding_home& operator=(const forwarding_home&) = delete;

  pid_t start(const std::vector<std::string>& args, const std::string& name) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) && v.rfind("XDG_", 0) && v.rfind("TMPDIR=", 0)) env.push_back(v);
    }
    for (const auto& [variable, folder] :
         std::vector<std::pair<std::string, std::string>>{{"HOME", ""},
                                                          {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_STATE_HOME", "state"},
                                                          {"XDG_DATA_HOME", "data"},
                                                          {"XDG_RUNTIME_DIR", "run"},
                                                          {"TMPDIR", "tmp"}})
      env.push_back(variable + "=" + (root / folder).string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    const int fd =
        ::open((root / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv{VKR_VELKARO};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = vkr::testing::detail::spawn(argv, env, fd);
    ::close(fd);
    return pid;
  }
  std::string output(const std::string& name) const {
    std::ifstream in(root / (name + ".out"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The exit code, or -1 when the program did not end in time (it is killed then).
int wait_exit(pid_t pid, std::uint32_t ms) {
  int status = 0;
  const std::uint64_t end = now_ms() + ms;
  while (now_ms() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(5000);
  }
  vkr::testing::detail::stop(pid, false);
  return -1;
}

TEST(forwarding_program, a_second_start_adds_its_picture_to_the_running_player) {
  VKR_ON_PRIVATE_DISPLAY("1024x768x24");
  forwarding_home home;
  img::image picture("BGR", 8, 16, 12);
  picture.fill_bgra(0, 200, 0, 255);
  const std::string file = (home.root / "shot.png").string();
  img::export_image(picture, file.c_str());

  const pid_t first = home.start({}, "first");
  ASSERT_GT(first, 0);
  // The first start owns the socket once it listens; lines sent before its window runs
  // wait for its first tick.
  // (in the folder of its display)
  const fs::path socket_folder = home.root / "run" / "velkaro";
  const std::uint64_t end = now_ms() + 30000;
  bool listening = false;
  while (!listening && now_ms() < end) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(socket_folder, ec), stop; !ec && it != stop;
         it.increment(ec))
      if (it->is_socket(ec)) listening = true;
    if (!listening) ::usleep(20000);
  }
  ASSERT_TRUE(listening) << home.output("first");

  const pid_t second = home.start({"--attach", file}, "second");
  EXPECT_EQ(wait_exit(second, 20000), 0) << home.output("second");
  const pid_t third = home.start({"--attach_nf", "--print_field=global:layer_count"}, "third");
  EXPECT_EQ(wait_exit(third, 20000), 0) << home.output("third");
  const pid_t last = home.start({"--attach", "--exit"}, "last");
  EXPECT_EQ(wait_exit(last, 20000), 0) << home.output("last");
  EXPECT_EQ(wait_exit(first, 20000), 0) << home.output("first");

  // The forwarded lines ran in the first player, whose output shows the layer ...
  const std::string out = home.output("first");
  EXPECT_NE(out.find("global:layer_count=1"), std::string::npos) << out;
  // ... and the composition it discarded at exit was kept among the unsaved ones.
  bool kept = false;
  std::error_code ec;
  for (fs::directory_iterator it(home.root / "data" / "velkaro" / "unsaved", ec), stop;
       !ec && it != stop; it.increment(ec))
    kept = kept || it->path().filename().string().find("unnamed.vkrcomp") != std::string::npos;
  EXPECT_TRUE(kept);
}

}  // namespace

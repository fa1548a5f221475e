#include "platform/shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace vkr::platform;
namespace fs = std::filesystem;

// Stand-ins for xdg-open and gdbus, first in PATH for the whole run: each writes its
// arguments, one a line, to a file of its name in the folder; gdbus exits with the
// number in the file "gdbus.exit", else 0. PATH is set once before any thread starts,
// since every child takes the environment as it starts.
struct fake_desktop {
  fs::path dir;
  fake_desktop() {
    dir = fs::temp_directory_path() / ("vkr_shell_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    for (const std::string name : {"xdg-open", "gdbus"}) {
      const fs::path script = dir / "bin" / name, out = dir / name;
      std::ofstream(script) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$@\" > \"" << out.string() << ".tmp\"\n"
                            << "/bin/mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n"
                            << (name == "gdbus"
                                    ? "exit $(/bin/cat \"" + (dir / "gdbus.exit").string() +
                                          "\" 2>/dev/null || echo 0)\n"
                                    : "");
      fs::permissions(script, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  ~fake_desktop() { fs::remove_all(dir); }
};
const fake_desktop desktop;

struct shell_fixture : ::testing::Test {
  const fs::path& dir = desktop.dir;

  shell_fixture() {
    for (const char* name : {"xdg-open", "gdbus", "gdbus.exit"}) fs::remove(dir / name);
  }

  // The arguments a stand-in received, once it has run (empty after the time-out).
  std::vector<std::string> arguments_of(const char* name, int wait_ms = 5000) {
    const fs::path file = dir / name;
    for (int waited = 0; !fs::exists(file) && waited < wait_ms; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Children of this process that have ended and were not reaped.
  static int zombies() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = ::readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (name) state ppid ...
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      int parent = 0;
      rest >> state >> parent;
      count += parent == ::getpid() && state == 'Z';
    }
    ::closedir(proc);
    return count;
  }

  static bool no_zombies_within(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (zombies() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return zombies() == 0;
  }
};

TEST_F(shell_fixture, open_hands_files_and_addresses_to_xdg_open) {
  const struct {
    std::string target;
    std::string argument;
  } cases[] = {
      {"https://example.com/a?b=1&c", "https://example.com/a?b=1&c"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/shots/a b; rm -rf ~.exr", "/shots/a b; rm -rf ~.exr"},
      {"C:\\shots\\a.exr", "C:/shots/a.exr"},
      {"--help", "./--help"},
      {"relative/file.dpx", "relative/file.dpx"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "xdg-open");
    ASSERT_TRUE(shell_open(c.target)) << c.target;
    EXPECT_EQ(arguments_of("xdg-open"), std::vector<std::string>{c.argument}) << c.target;
  }
  EXPECT_FALSE(shell_open(""));
  EXPECT_FALSE(shell_open(std::string("a\0b", 3)));
  EXPECT_TRUE(no_zombies_within(3000));
}

TEST_F(shell_fixture, show_in_folder_asks_the_file_manager_first) {
  ASSERT_TRUE(show_in_folder("/shots/day 1/it's%.exr"));
  const std::vector<std::string> call = {"call",
                                         "--session",
                                         "--timeout",
                                         "10",
                                         "--dest",
                                         "org.freedesktop.FileManager1",
                                         "--object-path",
                                         "/org/freedesktop/FileManager1",
                                         "--method",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "['file:///shots/day%201/it%27s%25.exr']",
                                         "''"};
  EXPECT_EQ(arguments_of("gdbus"), call);
  // The file manager answered: the folder is not opened besides.
  EXPECT_TRUE(arguments_of("xdg-open", 300).empty());
  EXPECT_TRUE(no_zombies_within(3000));
}

TEST_F(shell_fixture, show_in_folder_opens_the_folder_when_no_file_manager_answers) {
  std::ofstream(dir / "gdbus.exit") << "1\n";
  ASSERT_TRUE(show_in_folder("\\shots\\a.exr"));
  EXPECT_EQ(arguments_of("xdg-open"), std::vector<std::string>{"/shots"});
  // A relative path is taken from the current folder.
  fs::remove(dir / "xdg-open");
  ASSERT_TRUE(show_in_folder("a.exr"));
  EXPECT_EQ(arguments_of("xdg-open"), std::vector<std::string>{fs::current_path().string()});
  EXPECT_TRUE(no_zombies_within(3000));
}

TEST(shell, file_addresses_escape_all_but_the_plain_characters) {
  EXPECT_EQ(file_uri("/a/b-c_d.e~f"), "file:///a/b-c_d.e~f");
  EXPECT_EQ(file_uri("/x y/'\"]\\%\xC3\xA9"), "file:///x%20y/%27%22%5D%5C%25%C3%A9");
}

TEST(shell, run_for_output_keeps_output_and_stops_runaways) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(detail::run_for_output({"printf", "a\\nb"}, 5000, 100, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "a\nb");
  // A failing exit code gives nothing.
  EXPECT_FALSE(detail::run_for_output({"sh", "-c", "echo x; exit 3"}, 5000, 100, out));
  EXPECT_TRUE(out.empty());
  // More than the cap.
  EXPECT_FALSE(detail::run_for_output({"head", "-c", "1000", "/dev/zero"}, 5000, 999, out));
  ASSERT_TRUE(detail::run_for_output({"head", "-c", "1000", "/dev/zero"}, 5000, 1000, out));
  EXPECT_EQ(out.size(), 1000u);
  // A program that never ends, and one that closes its output but stays.
  int ticks = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(detail::run_for_output({"sleep", "30"}, 200, 100, out, [&] { ++ticks; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(ticks, 5);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(detail::run_for_output({"sh", "-c", "exec >&-; sleep 30"}, 200, 100, out));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // No such program.
  EXPECT_FALSE(detail::run_for_output({"vkr-no-such-program"}, 1000, 100, out));
  EXPECT_FALSE(detail::run_for_output({}, 1000, 100, out));
}

TEST(shell, children_get_none_of_the_parents_descriptors) {
  // A descriptor without close-on-exec, as a careless library might leave one.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 50), 50);
  ::close(fd);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(detail::run_for_output({"ls", "/proc/self/fd"}, 5000, 4096, out));
  ::close(50);
  std::istringstream names(std::string(out.begin(), out.end()));
  std::vector<int> fds;
  for (int n; names >> n;) fds.push_back(n);
  // 0, 1, 2 and the one ls opens to read the folder.
  EXPECT_LE(fds.size(), 4u);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), 50), 0);
}

}  // namespace

// The player's HTTP server as a user meets it: the children a player starts keep the
// descriptor limit it was started with though its server raised its own, and a player
// killed while it serves frames leaves nothing in its temporary folder.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "platform/net.h"
#include "program/program_test_kit.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;

// A shell script in the home that runs the body.
void write_script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// The first line of a file that a child writes, once it is there.
std::string noted(const fs::path& file, std::uint32_t ms = 30000) {
  const std::uint64_t end = now_ms() + ms;
  while (!fs::exists(file) && now_ms() < end) ::usleep(10000);
  std::string line;
  std::getline(std::ifstream(file), line);
  return line;
}

// Notes the script's soft descriptor limit in the file (written whole, then renamed).
std::string note_limit(const fs::path& file) {
  return "ulimit -Sn > '" + file.string() + ".part' && mv '" + file.string() + ".part' '" +
         file.string() + "'\n";
}

TEST(http_program, every_child_starts_with_the_descriptor_limit_the_player_started_with) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t hard =
      limit.rlim_max == RLIM_INFINITY ? 20000 : std::min<rlim_t>(limit.rlim_max, 20000);
  if (hard <= 1024) GTEST_SKIP() << "the hard descriptor limit is " << hard << ": nothing to raise";
  program_home home;
  img::image picture("BGR", 8, 8, 6);
  picture.fill_bgra(40, 80, 120, 0);
  const std::string plate = (home.root / "plate.png").string();
  img::export_image(picture, plate.c_str());

  // Stand-ins started by each of the player's three ways of starting a child: the dialog
  // helper over pipes (it also notes the player's own limit), the file manager's service
  // as a desktop program, and the mail program as a detached one.
  const fs::path notes = home.root / "notes";
  fs::create_directories(notes);
  write_script(home.root / "helper", note_limit(notes / "helper") +
                                         "grep '^Max open files' /proc/$PPID/limits > '" +
                                         (notes / "player").string() +
                                         "'\ncat > /dev/null\nprintf 'result 6\\ncancel\\n'\n");
  write_script(home.root / "bin" / "gdbus", note_limit(notes / "gdbus"));
  write_script(home.root / "bin" / "xdg-email", note_limit(notes / "mail"));
  std::vector<std::string> env = home.environment("");
  for (std::string& v : env) {
    if (v.rfind("PATH=", 0) == 0) v.insert(5, (home.root / "bin").string() + ":");
    if (v.rfind("VKR_DIALOG_HELPER=", 0) == 0)
      v = "VKR_DIALOG_HELPER=" + (home.root / "helper").string();
  }

  // Started at a soft limit of 1024 under a higher hard one; the server raises its own.
  const fs::path output = home.root / "limits.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  started s;
  s.output = output;
  s.pid = vkr::testing::detail::spawn(
      {"/usr/bin/prlimit", "--nofile=1024:" + std::to_string(hard), "--", VKR_VELKARO,
       "--transient", plate, "--http_start", "--save_frame_as", "--locate_in_explorer",
       "--mail_mask_as_png", "--exit"},
      env, fd);
  ::close(fd);
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 60000), 0) << s.text();
  std::istringstream player(noted(notes / "player"));
  std::string word;
  long player_soft = 0;
  for (int i = 0; i < 4 && player >> word; ++i) player_soft = std::atol(word.c_str());
  EXPECT_EQ(player_soft, static_cast<long>(hard)) << "the server did not raise the player's limit";
  for (const char* child : {"helper", "gdbus", "mail"})
    EXPECT_EQ(noted(notes / child), "1024") << child << "\n" << s.text();
}

// A network of this process's own (a user namespace first unless it runs as root) with
// its loopback up, so that the player's fixed port meets no other program's; false with
// the reason where the system refuses. The process must have one thread.
bool own_network(std::string& why) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(uid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    why = std::string("no network of its own: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0) {
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 &&
                  (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
  if (s >= 0) ::close(s);
  if (!up) why = std::string("its loopback stays down: ") + std::strerror(errno);
  return up;
}

// A GET over loopback to the player's port; the status, 0 when nothing came.
int status_of(const std::string& path, std::size_t* body_bytes = nullptr) {
  vkr::platform::tcp_socket s;
  if (s.open() != 0 || s.connect_loopback(8001) != 0) return 0;
  const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
  s.send_all(request.data(), std::ssize(request));
  s.set_receive_timeout(20000);
  std::string raw;
  char chunk[65536];
  for (std::int64_t n; (n = s.receive(chunk, sizeof chunk)) > 0;)
    raw.append(chunk, static_cast<std::size_t>(n));
  if (raw.size() < 12) return 0;
  if (body_bytes) *body_bytes = raw.size();
  return std::atoi(raw.c_str() + 9);
}

TEST(http_program, a_player_killed_while_serving_frames_leaves_nothing_in_its_temporary_folder) {
  VKR_ON_PRIVATE_DISPLAY("1280x800x24");
  std::string why;
  if (!own_network(why)) GTEST_SKIP() << why;
  program_home home;
  img::image picture("BGR", 8, 320, 240);
  picture.fill_bgra(40, 80, 120, 0);
  const std::string plate = (home.root / "plate.png").string();
  img::export_image(picture, plate.c_str());
  const fs::path temporary = home.root / "tmp";
  const std::string display = std::getenv("DISPLAY");

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const started s =
        start_program(home, {"--transient", plate, "--http_start"}, display, "killed");
    ASSERT_GT(s.pid, 0);
    const std::uint64_t end = now_ms() + 30000;
    while (status_of("/") == 0 && now_ms() < end) ::usleep(50000);
    ASSERT_NE(status_of("/"), 0) << s.text();

    // Frames of a few large sizes from several clients at once, so that encodings are
    // under way at any moment, until the player is killed.
    std::atomic<int> frames{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
      clients.emplace_back([&, i] {
        const std::string path = "/" + std::to_string(2048 - 16 * i) + ",2000";
        while (!killed.load()) {
          std::size_t bytes = 0;
          if (status_of(path, &bytes) == 200 && bytes > 1000) ++frames;
        }
      });
    const std::uint64_t served_by = now_ms() + 60000;
    const int enough = 6 + 3 * round;
    while (frames.load() < enough && now_ms() < served_by) ::usleep(5000);
    ::kill(s.pid, SIGKILL);
    killed = true;
    for (auto& t : clients) t.join();
    wait_exit(s, 10000);
    EXPECT_GE(frames.load(), enough) << s.text();

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temporary)) left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
    for (const std::string& name : left) fs::remove_all(temporary / name);
  }
}

}  // namespace

/*
 * Drives the socket in a per-display folder by which a first start receives the command lines of
 * later ones, using real Unix sockets below the temporary folder. A server claims a folder, and
 * senders forward lines to it and wait for an answer. Lines reach the test only through poll, so a
 * sender whose line is to be polled usually runs in std::async while the test thread polls.
 * Refusals and timeouts need no polling, and those tests call the sender directly.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "platform/test_kits/private_display.h"

namespace {

using namespace vkr::platform;
namespace fs = std::filesystem;

// A private folder of the test's own, in place of the user's runtime folder.
struct instance_fixture : ::testing::Test {
  fs::path root;
  std::string folder;

  instance_fixture() {
    // The process id keeps runs apart. The last test runs itself again in a child, whose fixture
    // would otherwise delete the parent's folder with the socket in it.
    root = fs::temp_directory_path() /
           ("vkr_instance_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "run");
    // create_directories leaves the mode to the umask, often 0755, and instance_folder passes over
    // a runtime folder that others may enter.
    fs::permissions(root / "run", fs::perms::owner_all);
    // The closing slash matters: tests append "player.socket" or "velkaro/" directly.
    folder = (root / "run").string() + "/";
  }
  ~instance_fixture() override { fs::remove_all(root); }

  // Polls until a line arrives or the time is up.
  static std::vector<std::string> poll_lines(instance_server& server, std::size_t count,
                                             int timeout_ms = 10000) {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
      // One poll may hand over several lines, so the result can hold more than count; after a
      // timeout it holds fewer, which the callers' comparisons catch.
      server.poll([&](const std::string& line) { lines.push_back(line); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return lines;
  }
};

folder_environment environment_with(std::map<std::string, std::string> vars) {
  folder_environment env;
  // The map is captured by value because the returned environment outlives the parameter.
  env.variable = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

TEST_F(instance_fixture, the_folder_lies_in_the_runtime_folder_only_when_that_is_private) {
  const std::string fallback = "/tmp/velkaro-" + std::to_string(::geteuid()) + "/";
  std::string path, why;
  ASSERT_TRUE(instance_folder(path, why, environment_with({{"XDG_RUNTIME_DIR", folder}}))) << why;
  EXPECT_EQ(path, folder + "velkaro/");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A runtime folder that others may enter, a subfolder that others may enter or that is
  // a link, and a relative runtime path all fall back to the user's folder below /tmp.
  fs::create_directories(root / "open");
  fs::permissions(root / "open", fs::perms::all);
  fs::create_directories(root / "wide" / "velkaro");
  fs::permissions(root / "wide", fs::perms::owner_all);
  // Mode 0750 below a private parent, so only the check of the subfolder itself can reject this
  // case.
  fs::permissions(root / "wide" / "velkaro",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directories(root / "linked");
  fs::permissions(root / "linked", fs::perms::owner_all);
  // The target is the private folder that the first call above created, so being a link is its
  // only fault.
  fs::create_directory_symlink(root / "run" / "velkaro", root / "linked" / "velkaro");
  for (const std::string& runtime : {(root / "open").string(), (root / "wide").string(),
                                     (root / "linked").string(), std::string("relative/run")}) {
    // Cleared so that a path from the round before cannot pass for this round's result.
    path.clear();
    if (instance_folder(path, why, environment_with({{"XDG_RUNTIME_DIR", runtime}})))
      EXPECT_EQ(path, fallback) << runtime;
    else
      EXPECT_NE(why, "") << runtime;  // a /tmp folder that fails the same checks
  }
}

TEST_F(instance_fixture, each_display_has_its_own_folder) {
  // The display becomes one path component: a slash turns into %2F, a space into %20 and a newline
  // into %0A, while dots and colons stay. "../../x/:1" therefore cannot climb out of the folder.
  const struct {
    const char* display;
    const char* name;
  } cases[] = {
      {":0", "display:0/"},
      {"localhost:10.0", "displaylocalhost:10.0/"},
      {"../../x/:1", "display..%2F..%2Fx%2F:1/"},
      {"a b\n", "displaya%20b%0A/"},
  };
  for (const auto& c : cases) {
    std::string path, why;
    ASSERT_TRUE(instance_folder(
        path, why, environment_with({{"XDG_RUNTIME_DIR", folder}, {"DISPLAY", c.display}})))
        << c.display << ": " << why;
    EXPECT_EQ(path, folder + "velkaro/" + c.name) << c.display;
    struct stat st {};
    // lstat does not follow links, so a link to a directory would fail the check below.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
  }

  // A player on one display is not reached by a start on another.
  std::string first, second, why;
  ASSERT_TRUE(instance_folder(first, why,
                              environment_with({{"XDG_RUNTIME_DIR", folder}, {"DISPLAY", ":1"}})));
  ASSERT_TRUE(instance_folder(second, why,
                              environment_with({{"XDG_RUNTIME_DIR", folder}, {"DISPLAY", ":2"}})));
  instance_server on_first(first);
  ASSERT_EQ(on_first.claim(), instance_server::claim_result::first);
  // The server on the first display is already listening here, so no_player shows that the folders
  // alone keep displays apart.
  EXPECT_EQ(forward_command_line(second, "velkaro --attach a.exr", 2000),
            forward_result::no_player);
  instance_server on_second(second);
  EXPECT_EQ(on_second.claim(), instance_server::claim_result::first);
  auto sent = std::async(std::launch::async,
                         [&] { return forward_command_line(first, "velkaro --attach b.exr"); });
  EXPECT_EQ(poll_lines(on_first, 1), std::vector<std::string>{"velkaro --attach b.exr"});
  EXPECT_EQ(sent.get(), forward_result::delivered);
  // Absence can only be shown by waiting, so the time is cut to 200 ms instead of the default 10
  // seconds.
  EXPECT_TRUE(poll_lines(on_second, 1, 200).empty());
}

TEST_F(instance_fixture, only_the_first_of_simultaneous_starts_binds_the_socket) {
  // A socket left behind by a player that died is replaced, not taken as a running one.
  {
    // Closing a bound socket does not remove its file, which gives the same leftover as a player
    // that was killed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "player.socket";
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
  }
  constexpr int starts = 8;
  std::vector<std::unique_ptr<instance_server>> servers;
  // All servers exist before the first claim starts, so that the claims overlap as closely as
  // possible.
  for (int i = 0; i < starts; ++i) servers.push_back(std::make_unique<instance_server>(folder));
  std::vector<std::future<instance_server::claim_result>> claims;
  for (auto& s : servers)
    claims.push_back(std::async(std::launch::async, [&s] { return s->claim(); }));
  int first = 0, running = 0;
  for (auto& c : claims) {
    const auto result = c.get();
    // Each comparison adds 0 or 1. With eight starts the sums must be 1 and 7, which leaves no
    // room for a claim that ended in any other result.
    first += result == instance_server::claim_result::first;
    running += result == instance_server::claim_result::running;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(running, starts - 1);

  // When the first ends, its socket goes, and the next start is the first again.
  for (auto& s : servers)
    if (s->listening()) s.reset();
  // The seven losers are still alive here; only the end of the listening server takes the socket
  // file away.
  EXPECT_FALSE(fs::exists(folder + "player.socket"));
  instance_server next(folder);
  EXPECT_EQ(next.claim(), instance_server::claim_result::first);
  EXPECT_EQ(forward_command_line((root / "elsewhere").string(), "x"), forward_result::no_player);
}

TEST_F(instance_fixture, forwarded_lines_arrive_whole_in_order_and_senders_learn_it) {
  // Atomic because the server may call back from another thread, and declared before the server so
  // that it is destroyed after it.
  std::atomic<int> notified{0};
  instance_server server(folder, [&] { ++notified; });
  ASSERT_EQ(server.claim(), instance_server::claim_result::first) << server.why();
  // An empty line, a newline and a null byte inside a line show that no byte value ends a line.
  // The explicit length 14 keeps the text after the null, where a plain literal would stop.
  const std::vector<std::string> sent = {"velkaro \"a b.exr\" --play", "",
                                         std::string("two\nlines\0zero", 14),
                                         std::string(300000, 'x')};
  for (const std::string& line : sent) {
    auto result =
        std::async(std::launch::async, [&] { return forward_command_line(folder, line); });
    const auto lines = poll_lines(server, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(result.get(), forward_result::delivered);
  }
  // At least one notification per line is required; further ones are allowed.
  EXPECT_GE(notified.load(), static_cast<int>(sent.size()));
}

TEST_F(instance_fixture, a_sender_with_another_user_id_is_refused) {
  // The server is told to expect the next higher user id, which makes this very process the
  // stranger.
  instance_server server(folder, {}, {}, ::geteuid() + 1);
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  EXPECT_EQ(forward_command_line(folder, "velkaro x.exr", 5000), forward_result::failed);
  EXPECT_EQ(server.poll([](const std::string&) { FAIL() << "a stranger's line"; }), 0);
}

TEST_F(instance_fixture, a_line_over_the_cap_is_refused_and_one_at_the_cap_taken) {
  instance_limits limits;
  limits.max_line_bytes = 16;
  instance_server server(folder, {}, limits);
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  // 17 bytes against a cap of 16 is refused without a poll; the 16 bytes below pass, so the cap is
  // inclusive.
  EXPECT_EQ(forward_command_line(folder, std::string(17, 'a'), 5000), forward_result::refused);
  auto at_cap = std::async(std::launch::async,
                           [&] { return forward_command_line(folder, std::string(16, 'b')); });
  EXPECT_EQ(poll_lines(server, 1), std::vector<std::string>{std::string(16, 'b')});
  EXPECT_EQ(at_cap.get(), forward_result::delivered);
}

TEST_F(instance_fixture, a_slow_sender_is_dropped_without_holding_up_the_others) {
  instance_limits limits;
  limits.read_timeout_ms = 300;
  instance_server server(folder, {}, limits);
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  // A bare socket plays the slow sender, since forward_command_line would send its message whole.
  const int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, server.socket_path().c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The message starts and then stalls. MSG_NOSIGNAL turns a closed peer into a failed send
  // instead of a signal that ends the test run.
  ASSERT_EQ(::send(slow, "VKR1\x05", 5, MSG_NOSIGNAL), 5);

  auto quick = std::async(std::launch::async, [&] { return forward_command_line(folder, "q"); });
  EXPECT_EQ(poll_lines(server, 1), std::vector<std::string>{"q"});
  EXPECT_EQ(quick.get(), forward_result::delivered);

  // The stalled one is closed without an answer once its time is up.
  pollfd p{slow, POLLIN, 0};
  // End of stream also counts as readable, so this wakes when the server closes; 10 seconds leaves
  // ample room over the 300 ms limit.
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char answer = 0;
  // 0 means that the peer closed without sending a byte; an answer would give 1.
  EXPECT_EQ(::recv(slow, &answer, 1, 0), 0);
  ::close(slow);
}

TEST_F(instance_fixture, a_line_not_processed_in_time_is_answered_and_kept) {
  instance_limits limits;
  limits.answer_timeout_ms = 100;
  instance_server server(folder, {}, limits);
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  // Nothing polls while the sender waits, as while the player is busy.
  EXPECT_EQ(forward_command_line(folder, "later", 10000), forward_result::delivered);
  // Delivered meant only that the server had taken the line: it is still queued and comes out at
  // the first poll.
  EXPECT_EQ(poll_lines(server, 1), std::vector<std::string>{"later"});
}

// A quit waiting behind lines that a dialog holds back is seen at once, and keeps its place:
// the lines before it, and it, run in their order.
TEST_F(instance_fixture, an_urgent_line_is_seen_at_once_and_keeps_its_place) {
  std::atomic<int> queued{0};
  instance_server server(folder, [&] { ++queued; });
  server.set_urgent([](const std::string& line) { return line.find("quit") != std::string::npos; });
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  EXPECT_FALSE(server.urgent_waiting());
  std::vector<std::future<forward_result>> senders;
  for (const char* line : {"a", "please quit", "b"}) {
    // The next sender starts only after the count has risen, which fixes the order of the queue
    // although each sender has its own thread.
    const int before = queued.load();
    senders.push_back(
        std::async(std::launch::async, [&, line] { return forward_command_line(folder, line); }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queued.load() == before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // After "a" the count is 1 and nothing is urgent; after "please quit" it is 2, and "b" behind
    // it must not clear the state.
    EXPECT_EQ(server.urgent_waiting(), queued.load() >= 2) << line;
  }
  ASSERT_EQ(queued.load(), 3);
  EXPECT_EQ(poll_lines(server, 3), (std::vector<std::string>{"a", "please quit", "b"}));
  // Handing over the urgent line ends the waiting state.
  EXPECT_FALSE(server.urgent_waiting());
  for (auto& sender : senders) EXPECT_EQ(sender.get(), forward_result::delivered);
}

// The second start is a process of its own: it forwards its line and ends with 0, and the
// first receives the line.
TEST_F(instance_fixture, a_second_process_forwards_its_line_and_exits_0) {
  // Taken only in the child, which gets the parent's folder through the variable and must return
  // before it starts a server of its own.
  if (const char* target = std::getenv("VKR_INSTANCE_SECOND_START")) {
    EXPECT_EQ(forward_command_line(target, "velkaro --attach \"shot 1.exr\""),
              forward_result::delivered);
    return;
  }
  instance_server server(folder);
  ASSERT_EQ(server.claim(), instance_server::claim_result::first);
  std::vector<std::string> env;
  // The child gets the whole environment of this process, with the variable added.
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("VKR_INSTANCE_SECOND_START=" + folder);
  const std::string name = vkr::testing::current_test_name();
  // Run aside because this thread must poll while the child waits for its answer.
  auto second = std::async(std::launch::async,
                           [&] { return vkr::testing::run_test_in_child(name, env, 30000); });
  EXPECT_EQ(poll_lines(server, 1, 30000),
            std::vector<std::string>{"velkaro --attach \"shot 1.exr\""});
  const auto run = second.get();
  // A failed expectation in the child makes its test run end with a status other than 0.
  EXPECT_EQ(run.status, 0) << run.why << "\n" << run.output;
}

}  // namespace

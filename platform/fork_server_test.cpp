// The resident parent against a stand-in whose children tell what they got: children of
// ours with their arguments, descriptors and environment, reaped, killed and watched as
// ours; a server that is still loading is waited for, one that fails, ended or stands still
// is bypassed; a changed environment retires it; it ends with our end of its socket; and a
// malformed request is refused while it serves on.
#include "platform/fork_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/child_start.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace vkr::platform {
namespace {

constexpr const char* variable = "VKR_TEST_FORK_SERVER";

std::string read_to_end(pipe_end& from) {
  std::string text;
  char buffer[4096];
  for (std::int64_t n; (n = from.read_some(buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

std::map<std::string, std::string> lines_of(const std::string& text) {
  std::map<std::string, std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) found[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return found;
}

// A process's command line, its arguments joined by blanks.
std::string command_line(pid_t id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  for (char& c : all)
    if (c == '\0') c = ' ';
  while (!all.empty() && all.back() == ' ') all.pop_back();
  return all;
}

bool gone(pid_t id) { return ::kill(id, 0) != 0 && errno == ESRCH; }

bool serving(fork_server& server) {
  for (const std::uint64_t end = milliseconds() + 20000; milliseconds() < end; sleep_ms(5))
    if (server.ready()) return true;
  return false;
}

// The server's spare once one other than old waits, within 20 s; -1 when none does.
pid_t next_spare(fork_server& server, pid_t old = -1) {
  for (const std::uint64_t end = milliseconds() + 20000; milliseconds() < end; sleep_ms(5)) {
    const pid_t s = server.spare();
    if (s > 0 && s != old) return s;
  }
  return -1;
}

std::string status_line(pid_t id, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(id) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

class fork_server_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.start(VKR_FORK_SERVER_STAND_IN, variable) == ENOSYS)
      GTEST_SKIP() << "this build cannot fork without an exec (ThreadSanitizer)";
  }
  child_options through_server() {
    child_options how;
    how.server = &server_;
    how.report_variable = "VKR_TEST_ENTRY";
    return how;
  }
  fork_server server_;
};

TEST_F(fork_server_test, a_child_is_ours_with_its_arguments_descriptors_and_environment) {
  ASSERT_TRUE(serving(server_));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    child_process child;
    ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, {"report", "two words", ""}, through_server()),
              0);
    // Forked: it runs the server's program image, not a new one with these arguments.
    EXPECT_EQ(command_line(child.id()), VKR_FORK_SERVER_STAND_IN);
    const std::string echoed = "through the pipes\n";
    ASSERT_TRUE(child.input().write_all(echoed.data(), static_cast<std::int64_t>(echoed.size())));
    child.input().close();
    const std::string out = read_to_end(child.output());
    const auto got = lines_of(out);
    EXPECT_EQ(got.at("parent"), std::to_string(::getpid())) << out;
    EXPECT_EQ(got.at("own_tid"), "1") << out;
    EXPECT_EQ(got.at("name"), "vkr_fork_server") << out;
    EXPECT_EQ(got.at("args"), "report|two words|") << out;
    // The report pipe on 3, named as for a child started by its exec.
    EXPECT_EQ(got.at("entry"), "3") << out;
    EXPECT_EQ(got.at("fds"), "0,1,2,3") << out;
    EXPECT_EQ(got.at("thread"), "1") << out;
    EXPECT_NE(out.find(echoed), std::string::npos) << out;
    ASSERT_TRUE(child.wait_for(5000));
    EXPECT_EQ(child.status(), 7);
    EXPECT_EQ(child.take_reports(), 1);
  }
  EXPECT_TRUE(server_.ready());
  EXPECT_FALSE(server_.failed());
  // It is told apart from its children.
  std::ifstream comm("/proc/" + std::to_string(server_.id()) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "vkr_fork parent");
}

TEST_F(fork_server_test, children_end_by_signal_or_exit_and_are_killed_and_watched_as_ours) {
  ASSERT_TRUE(serving(server_));
  const struct {
    std::vector<std::string> args;
    int status;
  } ends[] = {{{"crash"}, -SIGSEGV}, {{"exit", "42"}, 42}, {{"exit", "0"}, 0}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.args[0]);
    child_process child;
    ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, e.args, through_server()), 0);
    // Its end is seen through the pidfd of a child of ours.
    bool ended = false;
    for (int i = 0; i < 50 && !ended; ++i) ended = child.wait_events(100, false).ended;
    EXPECT_TRUE(ended);
    EXPECT_EQ(child.status(), e.status);
  }
  child_process waiting;
  ASSERT_EQ(waiting.start(VKR_FORK_SERVER_STAND_IN, {"wait"}, through_server()), 0);
  EXPECT_TRUE(waiting.progress().exists);
  EXPECT_FALSE(waiting.wait_for(100));
  const pid_t id = waiting.id();
  waiting.kill();
  EXPECT_EQ(waiting.status(), -SIGKILL);
  EXPECT_TRUE(gone(id));
}

TEST(fork_server, a_spare_waits_with_its_heap_filled_and_takes_the_next_request) {
  constexpr std::size_t heap = std::size_t(96) << 20;
  fork_server server;
  const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable, heap);
  if (started == ENOSYS) GTEST_SKIP() << "this build cannot fork without an exec";
  ASSERT_EQ(started, 0);
  const pid_t spare = next_spare(server);
  ASSERT_GT(spare, 0);
  // A child of ours, told apart by its name, with its heap in memory once it has filled it.
  EXPECT_EQ(std::stoi(status_line(spare, "PPid")), ::getpid());
  long resident_kb = 0;
  for (const std::uint64_t end = milliseconds() + 10000;
       resident_kb < static_cast<long>(heap >> 10) && milliseconds() < end; sleep_ms(5))
    resident_kb = std::atol(status_line(spare, "VmRSS").c_str());
  EXPECT_GE(resident_kb, static_cast<long>(heap >> 10));
  EXPECT_NE(status_line(spare, "Name").find("vkr_fork spare"), std::string::npos);
  // Then it waits asleep.
  std::string state;
  for (const std::uint64_t end = milliseconds() + 10000; state != "S" && milliseconds() < end;
       sleep_ms(5))
    state = status_line(spare, "State").substr(1, 1);
  EXPECT_EQ(state, "S");

  child_options how;
  how.server = &server;
  how.report_variable = "VKR_TEST_ENTRY";
  child_process child;
  ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, {"report", "spare"}, how), 0);
  EXPECT_EQ(child.id(), spare);
  child.input().close();
  const auto got = lines_of(read_to_end(child.output()));
  EXPECT_EQ(got.at("name"), "vkr_fork_server");
  EXPECT_EQ(got.at("args"), "report|spare");
  EXPECT_EQ(got.at("fds"), "0,1,2,3");
  EXPECT_EQ(got.at("own_tid"), "1");
  ASSERT_TRUE(child.wait_for(5000));
  EXPECT_EQ(child.status(), 7);

  // Another waits; a server that is killed leaves it without a request: it ends and is
  // reaped, and the next child starts by its exec.
  const pid_t second = next_spare(server, spare);
  ASSERT_GT(second, 0);
  ASSERT_EQ(::kill(server.id(), SIGKILL), 0);
  child_process after;
  ASSERT_EQ(after.start(VKR_FORK_SERVER_STAND_IN, {"exit", "1"}, how), 0);
  EXPECT_NE(after.id(), second);
  EXPECT_TRUE(server.failed());
  EXPECT_TRUE(gone(second));
  ASSERT_TRUE(after.wait_for(10000));
  EXPECT_EQ(after.status(), 3);  // the stand-in without a control socket
}

// The spare after a request is made once the child's first work is done, not beside it:
// at the word, or half a second after the child without one.
TEST(fork_server, the_next_spare_waits_for_the_first_work_of_the_child_before_it) {
  constexpr std::size_t heap = std::size_t(8) << 20;
  fork_server server;
  const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable, heap);
  if (started == ENOSYS) GTEST_SKIP() << "this build cannot fork without an exec";
  ASSERT_EQ(started, 0);
  child_options how;
  how.server = &server;
  pid_t last = next_spare(server);
  ASSERT_GT(last, 0);
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "with the word" : "without it");
    child_process child;
    ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, {"exit", "0"}, how), 0);
    EXPECT_EQ(child.id(), last);
    const std::uint64_t made = milliseconds();
    sleep_ms(200);
    EXPECT_EQ(server.spare(), -1);  // none beside the child's first work
    const std::uint64_t word = milliseconds();
    if (told) server.first_work_done(heap);
    const pid_t next = next_spare(server, last);
    ASSERT_GT(next, 0);
    if (told)
      EXPECT_LT(milliseconds() - word, 300u);
    else
      EXPECT_GE(milliseconds() - made, 500u);
    ASSERT_TRUE(child.wait_for(5000));
    last = next;
  }
}

// The server spins for a second before it serves: the request waits for it.
TEST(fork_server, a_request_made_while_it_loads_waits_for_it) {
  ::setenv("VKR_TEST_START_MS", "1000", 1);
  fork_server server;
  const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable);
  if (started == ENOSYS) GTEST_SKIP() << "this build cannot fork without an exec";
  ASSERT_EQ(started, 0);
  const std::uint64_t began = milliseconds();
  EXPECT_FALSE(server.ready());
  pid_t id = -1;
  fork_request r;
  r.argv = {VKR_FORK_SERVER_STAND_IN, "exit", "5"};
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  r.input = r.output = null;
  ASSERT_EQ(server.fork_child(r, {}, id), 0);
  EXPECT_GE(milliseconds() - began, 900u);
  int status = 0;
  ASSERT_EQ(::waitpid(id, &status, 0), id);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  ::close(null);
  ::unsetenv("VKR_TEST_START_MS");
}

TEST(fork_server, a_server_that_ended_or_stands_still_fails_and_children_start_by_their_exec) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while it loads" : "killed");
    // Loading for long, so that the stop meets it before it serves; the environment stays
    // as the server took it until the child has started.
    if (stopped) ::setenv("VKR_TEST_START_MS", "20000", 1);
    fork_server server;
    const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable);
    if (started == ENOSYS) {
      ::unsetenv("VKR_TEST_START_MS");
      GTEST_SKIP() << "this build cannot fork without an exec";
    }
    ASSERT_EQ(started, 0);
    const pid_t id = server.id();
    if (stopped) {
      ASSERT_EQ(::kill(id, SIGSTOP), 0);
    } else {
      ASSERT_TRUE(serving(server));
      ASSERT_EQ(::kill(id, SIGKILL), 0);
    }
    child_options how;
    how.server = &server;
    child_process child;
    const std::uint64_t began = milliseconds();
    ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, {"exit", "9"}, how), 0);
    ::unsetenv("VKR_TEST_START_MS");
    // Within the bound of a server that stands still, the exec's start beside.
    EXPECT_LT(milliseconds() - began, fork_server::stuck_after_ms + 1000u);
    EXPECT_TRUE(server.failed());
    EXPECT_TRUE(gone(id));  // killed and reaped
    // Started by its own exec: the stand-in without a control socket exits with 3.
    ASSERT_TRUE(child.wait_for(10000));
    EXPECT_EQ(child.status(), 3);
  }
}

TEST(fork_server, a_changed_environment_or_working_folder_retires_the_server) {
  const std::string folder = ::getcwd(nullptr, 0);
  for (const bool environment : {true, false}) {
    SCOPED_TRACE(environment ? "environment" : "working folder");
    fork_server server;
    const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable);
    if (started == ENOSYS) GTEST_SKIP() << "this build cannot fork without an exec";
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(serving(server));
    if (environment)
      ::setenv("VKR_TEST_CHANGED", "1", 1);
    else
      ASSERT_EQ(::chdir("/"), 0);
    fork_request r;
    r.argv = {VKR_FORK_SERVER_STAND_IN, "exit", "0"};
    r.input = r.output = STDERR_FILENO;
    pid_t id = -1;
    EXPECT_EQ(server.fork_child(r, {}, id), ESTALE);
    EXPECT_TRUE(server.failed());
    ::unsetenv("VKR_TEST_CHANGED");
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // Failed for good, even with all as before.
    EXPECT_EQ(server.fork_child(r, {}, id), ECHILD);
  }
}

TEST(fork_server, it_ends_with_our_end_of_its_socket_and_its_children_live_on) {
  pid_t server_id = -1, spare_id = -1;
  std::uint64_t ended_from = 0;
  child_process child;
  {
    fork_server server;
    const int started = server.start(VKR_FORK_SERVER_STAND_IN, variable, 16 << 20);
    if (started == ENOSYS) GTEST_SKIP() << "this build cannot fork without an exec";
    ASSERT_EQ(started, 0);
    server_id = server.id();
    child_options how;
    how.server = &server;
    ASSERT_EQ(child.start(VKR_FORK_SERVER_STAND_IN, {"wait"}, how), 0);
    spare_id = next_spare(server, child.id());
    ASSERT_GT(spare_id, 0);
    ended_from = milliseconds();
    // The destructor closes the socket: the server ends by itself, long before the grace
    // after which it would be killed.
  }
  EXPECT_LT(milliseconds() - ended_from, 1000u);
  EXPECT_TRUE(gone(server_id));
  EXPECT_TRUE(gone(spare_id));  // ended with it, and reaped
  EXPECT_FALSE(child.wait_for(200));
  child.input().close();
  ASSERT_TRUE(child.wait_for(5000));
  EXPECT_EQ(child.status(), 0);
}

// Requests in the bytes of the control socket, sent by hand to a stand-in started on it.
TEST(fork_server, a_malformed_request_is_refused_and_the_server_serves_on) {
  if (!fork_server::available()) GTEST_SKIP() << "this build cannot fork without an exec";
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  child_setup setup;
  setup.extra = {ends[1]};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(variable) + "=3");
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  setup.environment = env.data();
  pid_t server = -1;
  ASSERT_EQ(start_child(VKR_FORK_SERVER_STAND_IN, {VKR_FORK_SERVER_STAND_IN}, setup, server), 0);
  ::close(ends[1]);
  const int s = ends[0];
  const auto answer = [s](std::int32_t& kind, std::int32_t& value) {
    std::int32_t m[2] = {0, 0};
    const ssize_t n = ::recv(s, m, sizeof m, 0);
    kind = m[0];
    value = m[1];
    return n == static_cast<ssize_t>(sizeof m);
  };
  std::int32_t kind = 0, value = 0;
  ASSERT_TRUE(answer(kind, value));
  ASSERT_EQ(kind, 1);  // it serves
  const auto request = [](std::uint32_t arguments, std::uint32_t entries, std::uint32_t extra,
                          const std::string& strings) {
    std::string r;
    for (const std::uint32_t v : {arguments, entries, extra, 0u})
      for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(v >> (8 * i)));
    return r + strings;
  };
  const auto send_with = [s](const std::string& bytes, int descriptors) {
    int fds[3] = {STDERR_FILENO, STDERR_FILENO, STDERR_FILENO};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr m{};
    m.msg_iov = &piece;
    m.msg_iovlen = 1;
    if (descriptors > 0) {
      m.msg_control = control;
      m.msg_controllen = CMSG_SPACE(descriptors * sizeof(int));
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(descriptors * sizeof(int));
      std::memcpy(CMSG_DATA(c), fds, descriptors * sizeof(int));
    }
    return ::sendmsg(s, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  const std::string program = std::string(VKR_FORK_SERVER_STAND_IN) + '\0';
  const struct {
    const char* what;
    std::string bytes;
    int descriptors;
  } bad[] = {
      {"too short for its counts", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8), 2},
      {"no argument", request(0, 0, 0, ""), 2},
      {"fewer descriptors than it needs", request(1, 0, 0, program), 1},
      {"more descriptors than it names", request(1, 0, 0, program), 3},
      {"no descriptor at all", request(1, 0, 0, program), 0},
      {"a string without its end", request(1, 0, 0, std::string(VKR_FORK_SERVER_STAND_IN)), 2},
      {"bytes after the strings", request(1, 0, 0, program + "x"), 2},
      {"an entry without a name", request(1, 1, 0, program + "=x" + '\0'), 2},
      {"too many extra descriptors", request(1, 0, 9, program), 2},
      {"a string count past the strings", request(3, 0, 0, program), 2},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    ASSERT_TRUE(send_with(b.bytes, b.descriptors));
    ASSERT_TRUE(answer(kind, value));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value, -EINVAL);
  }
  // A request too long for its buffer is cut, and refused.
  ASSERT_TRUE(send_with(request(1, 0, 0, std::string(70000, 'a') + '\0'), 2));
  ASSERT_TRUE(answer(kind, value));
  EXPECT_EQ(value, -EINVAL);
  // It serves on.
  ASSERT_TRUE(send_with(request(3, 0, 0, program + "exit" + '\0' + "4" + '\0'), 2));
  ASSERT_TRUE(answer(kind, value));
  ASSERT_GT(value, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(value, &status, 0), value);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  ::close(s);
  ASSERT_EQ(::waitpid(server, &status, 0), server);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vkr::platform

// Shell actions through xdg-open and gdbus, with the small spawn-and-reap they need.
#include "platform/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include "platform/child_start.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/percent_encoding.h"
#include "platform/threads.h"

namespace vkr::platform {
namespace detail {
namespace {

int wait_child(int child, int options) {
  int status = 0;
  int r;
  do {
    r = ::waitpid(child, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r == 0 ? -2 : -1;  // -2: still running
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void kill_and_reap(int child) {
  ::kill(child, SIGKILL);
  wait_child(child, 0);
}

}  // namespace

int spawn_program(const std::vector<std::string>& argv, int stdout_fd) {
  if (argv.empty() || argv[0].empty()) return -1;
  // A program the desktop starts (an editor, a browser) must not keep the player's
  // sockets and pipes open, nor its signal settings.
  child_setup setup;
  setup.standard[0] = child_setup::null_device;
  setup.standard[1] = stdout_fd >= 0 ? stdout_fd : child_setup::null_device;
  setup.standard[2] = child_setup::null_device;
  setup.search_path = true;
  setup.default_signals = {SIGPIPE, SIGCHLD};
  pid_t child = -1;
  return start_child(argv[0], argv, setup, child) == 0 ? static_cast<int>(child) : -1;
}

void reap_in_background(int child, std::function<void(int exit_code)> done) {
  if (child <= 0) return;
  thread([child, done = std::move(done)] {
    const int code = wait_child(child, 0);
    if (done) done(code);
  }).detach();
}

bool run_for_output(const std::vector<std::string>& argv, std::uint32_t timeout_ms, std::size_t cap,
                    std::vector<std::uint8_t>& output, const std::function<void()>& while_waiting) {
  output.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int child = spawn_program(argv, fds[1]);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return false;
  }
  const std::uint64_t deadline = milliseconds() + timeout_ms;
  bool ok = true;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::uint64_t now = milliseconds();
    if (now >= deadline) {
      ok = false;
      break;
    }
    if (while_waiting) while_waiting();
    std::uint64_t slice = deadline - now;
    if (while_waiting && slice > 10) slice = 10;
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(slice));
    if (r == 0 || (r < 0 && errno == EINTR)) continue;  // the deadline is checked above
    if (r < 0) {
      ok = false;
      break;
    }
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output (or a read error, which ends it too)
    if (output.size() + static_cast<std::size_t>(n) > cap) {
      ok = false;
      break;
    }
    output.insert(output.end(), buffer, buffer + n);
  }
  ::close(fds[0]);
  if (!ok) {
    kill_and_reap(child);
    output.clear();
    return false;
  }
  // Its output has ended; the child is given the rest of the time to exit.
  for (;;) {
    const int code = wait_child(child, WNOHANG);
    if (code != -2) {
      if (code != 0) output.clear();
      return code == 0;
    }
    if (milliseconds() >= deadline) {
      kill_and_reap(child);
      output.clear();
      return false;
    }
    if (while_waiting) while_waiting();
    sleep_ms(2);
  }
}

}  // namespace detail

namespace {

// A scheme before a colon names an address ("https:", "mailto:"); one letter is a
// drive of a path written on another system.
bool is_address(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The path as an argument that no program reads as an option.
bool path_argument(const std::string& path, std::string& argument) {
  if (path.empty() || !native_path(path, argument)) return false;
  if (argument[0] == '-') argument = "./" + argument;
  return true;
}

bool absolute_path(const std::string& path, std::string& absolute) {
  std::string native;
  if (path.empty() || !native_path(path, native)) return false;
  if (native[0] == '/') {
    absolute = native;
    return true;
  }
  std::string here;
  if (current_folder(here) != 0) return false;
  if (here.empty() || here.back() != '/') here += '/';
  absolute = here + native;
  return true;
}

bool start_detached(const std::vector<std::string>& argv) {
  const int child = detail::spawn_program(argv);
  if (child < 0) return false;
  detail::reap_in_background(child);
  return true;
}

}  // namespace

std::string file_uri(const std::string& absolute_path) {
  return "file://" + percent_encode(absolute_path, [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
         });
}

bool shell_open(const std::string& target) {
  std::string argument;
  if (is_address(target))
    argument = target;
  else if (!path_argument(target, argument))
    return false;
  return start_detached({"xdg-open", argument});
}

bool show_in_folder(const std::string& path) {
  std::string file;
  if (!absolute_path(path, file)) return false;
  while (file.size() > 1 && file.back() == '/') file.pop_back();
  std::string folder = file.substr(0, file.rfind('/'));
  if (folder.empty()) folder = "/";
  // The address holds only letters, digits, "-._~/%", so it cannot end the quoted
  // string of the call's text.
  const std::vector<std::string> call = {"gdbus",
                                         "call",
                                         "--session",
                                         "--timeout",
                                         "10",
                                         "--dest",
                                         "org.freedesktop.FileManager1",
                                         "--object-path",
                                         "/org/freedesktop/FileManager1",
                                         "--method",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "['" + file_uri(file) + "']",
                                         "''"};
  const int child = detail::spawn_program(call);
  if (child < 0) return start_detached({"xdg-open", folder});
  detail::reap_in_background(child, [folder](int exit_code) {
    if (exit_code != 0) start_detached({"xdg-open", folder});
  });
  return true;
}

}  // namespace vkr::platform

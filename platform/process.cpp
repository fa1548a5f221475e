// Child processes over pipes and our child start (platform/child_start.h), standing in
// for the platform's anonymous pipes and process creation.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/child_start.h"

namespace vkr::platform {

namespace {

// Linux moves at most this much in one read or write call.
constexpr std::int64_t max_io_chunk = 0x7ffff000;
// The size asked for the pipe on a child's output: Linux's default limit for
// unprivileged processes (/proc/sys/fs/pipe-max-size).
constexpr int large_pipe_bytes = 1 << 20;
// How long a child that was told to end may take before it is killed.
constexpr std::uint32_t reap_grace_ms = 2000;

int error_or_unknown() { return errno != 0 ? errno : EIO; }

// Moves a descriptor above the standard ones, so that placing the child's
// ends on 0 and 1 can never overwrite one with the other.
int lift_above_standard(int& fd) {
  if (fd > 2) return 0;
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return error_or_unknown();
  ::close(fd);
  fd = lifted;
  return 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);  // Linux frees the descriptor even when close fails
  fd = -1;
}

int exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return -WTERMSIG(wait_status);
  return -1;
}

// A small file of /proc whole; empty when it cannot be read.
std::string read_small_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 16)) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::uint64_t to_number(std::string_view text) {
  std::uint64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The fields of a stat line after the command name, which may itself hold blanks
// and brackets: field 0 is the state, 11 and 12 the user and system ticks.
std::vector<std::string_view> stat_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return fields;
  line.remove_prefix(close + 1);
  while (!line.empty() && fields.size() < 13) {
    const std::size_t start = line.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find_first_of(" \n"), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

bool any_thread_waits_on_a_device(const std::string& folder) {
  DIR* tasks = ::opendir((folder + "/task").c_str());
  if (!tasks) return false;
  bool waiting = false;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string line = read_small_file(folder + "/task/" + e->d_name + "/stat");
    const auto fields = stat_fields(line);
    if (!fields.empty() && fields[0] == "D") {
      waiting = true;
      break;
    }
  }
  ::closedir(tasks);
  return waiting;
}

}  // namespace

process_progress read_process_progress(pid_t id) {
  process_progress p;
  if (id <= 0) return p;
  const std::string folder = "/proc/" + std::to_string(id);
  const std::string stat = read_small_file(folder + "/stat");
  const auto fields = stat_fields(stat);
  if (fields.size() < 13 || fields[0].size() != 1) return p;
  p.exists = true;
  p.state = fields[0][0];
  p.cpu_ticks = to_number(fields[11]) + to_number(fields[12]);
  p.device_wait = p.state == 'D' || (p.state != 'Z' && any_thread_waits_on_a_device(folder));
  // Unreadable without the right to trace the process: its CPU time then tells alone.
  const std::string io = read_small_file(folder + "/io");
  const std::size_t at = io.find("rchar:");
  if (at != std::string::npos) {
    std::string_view rest = std::string_view(io).substr(at + 6);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    p.bytes_read = to_number(rest);
  }
  return p;
}

std::string program_folder() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    if (path.size() >= (1u << 20)) return {};
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// ---- pipe_end

pipe_end::~pipe_end() { close(); }

pipe_end::pipe_end(pipe_end&& other) noexcept : fd_(other.fd_), owned_(other.owned_) {
  other.fd_ = -1;
}

pipe_end& pipe_end::operator=(pipe_end&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    owned_ = other.owned_;
    other.fd_ = -1;
  }
  return *this;
}

pipe_end pipe_end::standard_input() { return pipe_end(STDIN_FILENO, false); }
pipe_end pipe_end::standard_output() { return pipe_end(STDOUT_FILENO, false); }

void pipe_end::close() {
  if (owned_) close_fd(fd_);
  fd_ = -1;
}

std::int64_t pipe_end::read_some(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (fd_ < 0) return -EBADF;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(std::min(count, max_io_chunk)));
    if (n >= 0) return n;
    if (errno != EINTR) return -error_or_unknown();
  }
}

std::int64_t pipe_end::write_some(const void* data, std::int64_t count) {
  if (count <= 0) return 0;
  if (fd_ < 0) return -EBADF;
  for (;;) {
    const ssize_t n = ::write(fd_, data, static_cast<std::size_t>(std::min(count, max_io_chunk)));
    if (n >= 0) return n;
    if (errno != EINTR) return -error_or_unknown();
  }
}

std::int64_t pipe_end::read_all(void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = read_some(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

bool pipe_end::write_all(const void* data, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = write_some(p + done, count - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool pipe_end::write_all_unchanged(const void* data, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::int64_t done = 0;
  while (done < count) {
    iovec piece{const_cast<std::uint8_t*>(p + done),
                static_cast<std::size_t>(std::min(count - done, max_io_chunk))};
    const ssize_t n = ::vmsplice(fd_, &piece, 1, 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Not a pipe (a file, a terminal): copied as by write_all.
    if (n < 0 && (errno == EINVAL || errno == EBADF || errno == ENOSYS) && fd_ >= 0)
      return write_all(p + done, count - done);
    return false;
  }
  return true;
}

pipe_end::wait_result pipe_end::wait_readable(std::uint32_t ms) {
  if (fd_ < 0) return wait_result::closed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The time left to the nanosecond: a wait cut to whole milliseconds would end
    // early, and the kernel may end one early without timer slack. Only the clock
    // says when the time is up.
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    pollfd p{fd_, POLLIN, 0};
    const int r = ::ppoll(&p, 1, &wait, nullptr);
    if (r > 0) return (p.revents & POLLNVAL) ? wait_result::closed : wait_result::ready;
    if (r < 0 && errno != EINTR) return wait_result::closed;
    if (r == 0 && std::chrono::steady_clock::now() >= deadline) return wait_result::timed_out;
  }
}

// ---- child_process

child_process::~child_process() {
  // Closing first lets a child that waits for input, or that is blocked
  // writing, see the end of its pipes and stop.
  input_.close();
  output_.close();
  if (!started() || reaped_) return;
  if (progress().stopped() || !wait_for(reap_grace_ms)) kill();
}

int child_process::start(const std::string& program, const std::vector<std::string>& arguments) {
  if (started()) return EBUSY;
  // An embedded zero would silently cut an argument short.
  if (program.find('\0') != std::string::npos) return EINVAL;
  for (const std::string& a : arguments)
    if (a.find('\0') != std::string::npos) return EINVAL;

  // Every descriptor is close-on-exec, so no other child inherits these ends;
  // the two that the child keeps are placed on 0 and 1 by the spawn.
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  int error = 0;
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
    error = error_or_unknown();
  // Frames of several megabytes cross the child's output: a larger pipe moves
  // them in a few handovers instead of one per 64 KiB. The system may refuse
  // (a lower limit for unprivileged users); the default size then serves.
  if (error == 0) ::fcntl(from_child[0], F_SETPIPE_SZ, large_pipe_bytes);
  if (error == 0) error = lift_above_standard(to_child[0]);
  if (error == 0) error = lift_above_standard(from_child[1]);

  if (error == 0) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The child gets its pipes and our standard error, nothing else, and the default
    // action for SIGPIPE, which we ignore.
    child_setup setup;
    setup.standard[0] = to_child[0];
    setup.standard[1] = from_child[1];
    setup.default_signals = {SIGPIPE};
    pid_t pid = -1;
    error = start_child(program, argv, setup, pid);
    if (error == 0) pid_ = pid;
  }

  close_fd(to_child[0]);
  close_fd(from_child[1]);
  if (error != 0) {
    close_fd(to_child[1]);
    close_fd(from_child[0]);
    return error;
  }
  input_ = pipe_end(to_child[1], true);
  output_ = pipe_end(from_child[0], true);
  reaped_ = false;
  status_ = 0;
  return 0;
}

bool child_process::wait_for(std::uint32_t ms) {
  if (!started()) return false;
  if (reaped_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int wait_status = 0;
    const pid_t r = ::waitpid(pid_, &wait_status, WNOHANG);
    if (r == pid_) {
      status_ = exit_code(wait_status);
      reaped_ = true;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // ECHILD: someone else reaped it; nothing is left to wait for.
      reaped_ = true;
      status_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void child_process::kill() {
  if (!started() || reaped_) return;
  ::kill(pid_, SIGKILL);
  int wait_status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &wait_status, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? exit_code(wait_status) : -1;
  reaped_ = true;
}

process_progress child_process::progress() const {
  if (!started() || reaped_) return {};
  return read_process_progress(pid_);
}

}  // namespace vkr::platform

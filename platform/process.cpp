// Child processes over pipes and our child start (platform/child_start.h), standing in
// for the platform's anonymous pipes and process creation.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/child_start.h"
#include "platform/fork_server.h"

namespace vkr::platform {

namespace {

// Linux moves at most this much in one read or write call.
constexpr std::int64_t max_io_chunk = 0x7ffff000;
// The pipe on a child's output is asked for the system's limit for unprivileged
// processes, at most this much: every user's pipes share a budget of pages
// (/proc/sys/fs/pipe-user-pages-soft, 64 MiB by default), and a user past it gets
// pipes of two pages.
constexpr std::int64_t most_pipe_bytes = std::int64_t{4} << 20;
// Below this a pipe keeps the size it was made with.
constexpr std::int64_t least_pipe_bytes = std::int64_t{64} << 10;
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

// Whether any of the process's threads waits on a device (D), or runs or waits for a
// processor (R).
void look_at_threads(const std::string& folder, process_progress& p) {
  DIR* tasks = ::opendir((folder + "/task").c_str());
  if (!tasks) return;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string line = read_small_file(folder + "/task/" + e->d_name + "/stat");
    const auto fields = stat_fields(line);
    if (fields.empty()) continue;
    if (fields[0] == "D") p.device_wait = true;
    if (fields[0] == "R") p.running = true;
    if (p.device_wait && p.running) break;
  }
  ::closedir(tasks);
}

long clock_ticks_per_second() {
  static const long ticks = [] {
    const long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? t : 100;
  }();
  return ticks;
}

// The time left to the deadline to the nanosecond: a wait cut to whole milliseconds
// would end early, and the kernel may end one early without timer slack. Only the clock
// says when the time is up: callers wait again until it does.
timespec time_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

int open_end_watch(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;  // an older kernel: the end is asked for
}

// The environment of a child told of its reports pipe: ours, with the variable set to 3.
std::vector<char*> environment_with(const std::string& entry, const std::string& name) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, name.c_str(), name.size()) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  return env;
}

}  // namespace

std::int64_t pipe_size_limit() {
  static const std::int64_t limit = [] {
    const std::string text = read_small_file("/proc/sys/fs/pipe-max-size");
    const std::int64_t bytes = static_cast<std::int64_t>(to_number(text));
    // Linux's own default where the limit cannot be read.
    return bytes > 0 ? bytes : std::int64_t{1} << 20;
  }();
  return limit;
}

std::int64_t enlarge_pipe(int fd) {
  // Refused past the user's budget of pipe pages: each halving asks for less.
  for (std::int64_t bytes = std::min(pipe_size_limit(), most_pipe_bytes);
       bytes >= least_pipe_bytes; bytes /= 2) {
    const int got = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
    if (got > 0) return got;
    if (errno != EPERM && errno != EBUSY) break;
  }
  const int kept = ::fcntl(fd, F_GETPIPE_SZ);
  return kept > 0 ? kept : 0;
}

process_progress read_process_progress(pid_t id, bool threads) {
  process_progress p;
  if (id <= 0) return p;
  const std::string folder = "/proc/" + std::to_string(id);
  const std::string stat = read_small_file(folder + "/stat");
  const auto fields = stat_fields(stat);
  if (fields.size() < 13 || fields[0].size() != 1) return p;
  p.exists = true;
  p.state = fields[0][0];
  p.cpu_ticks = to_number(fields[11]) + to_number(fields[12]);
  p.device_wait = p.state == 'D';
  p.running = p.state == 'R';
  if (!threads) return p;
  if (p.state != 'Z') look_at_threads(folder, p);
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

std::uint64_t process_progress::cpu_ms() const {
  return cpu_ticks * 1000 / static_cast<std::uint64_t>(clock_ticks_per_second());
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

pipe_end::pipe_end(pipe_end&& other) noexcept
    : fd_(other.fd_), owned_(other.owned_), read_share_(other.read_share_) {
  other.fd_ = -1;
  other.read_share_ = 0;
}

pipe_end& pipe_end::operator=(pipe_end&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    owned_ = other.owned_;
    read_share_ = other.read_share_;
    other.fd_ = -1;
    other.read_share_ = 0;
  }
  return *this;
}

pipe_end pipe_end::standard_input() { return pipe_end(STDIN_FILENO, false); }
pipe_end pipe_end::standard_output() { return pipe_end(STDOUT_FILENO, false); }

pipe_end pipe_end::reports_from_environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return {};
  int fd = -1;
  const char* end = value + std::strlen(value);
  const auto [at, error] = std::from_chars(value, end, fd);
  ::unsetenv(variable);
  struct stat st {};
  if (error != std::errc() || at != end || fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 ||
      !S_ISFIFO(st.st_mode))
    return {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return {};
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return pipe_end(fd, true);
}

void pipe_end::close() {
  if (owned_) close_fd(fd_);
  fd_ = -1;
  read_share_ = 0;
}

std::int64_t pipe_end::read_some(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (fd_ < 0) return -EBADF;
  // At most half the pipe a read: the writer refills the half that a read frees while the
  // next one copies the other, where a read that empties a full pipe leaves each side
  // waiting for the other's wake-up. A large reply crosses in about half the time.
  if (read_share_ == 0) {
    const int size = ::fcntl(fd_, F_GETPIPE_SZ);
    read_share_ = size > 0 ? std::max<std::int64_t>(size / 2, 4096) : max_io_chunk;
  }
  for (;;) {
    const ssize_t n =
        ::read(fd_, buffer, static_cast<std::size_t>(std::min(count, read_share_)));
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
    const timespec wait = time_left(deadline);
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
  reports_.close();
  if (started() && !reaped_ && (progress().stopped() || !wait_for(reap_grace_ms))) kill();
  close_end_watch();
}

int child_process::start(const std::string& program, const std::vector<std::string>& arguments,
                         const child_options& options) {
  if (started()) return EBUSY;
  // An embedded zero would silently cut an argument short.
  if (program.find('\0') != std::string::npos) return EINVAL;
  for (const std::string& a : arguments)
    if (a.find('\0') != std::string::npos) return EINVAL;

  // Every descriptor is close-on-exec, so no other child inherits these ends;
  // the two that the child keeps are placed on 0 and 1 by the spawn.
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  int reports[2] = {-1, -1};
  const bool with_reports = options.report_variable != nullptr;
  int error = 0;
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
    error = error_or_unknown();
  // Neither side waits on reports: the child drops one that finds the pipe full, and we
  // only take what is there.
  if (error == 0 && with_reports && ::pipe2(reports, O_CLOEXEC | O_NONBLOCK) != 0)
    error = error_or_unknown();
  // Frames of several megabytes cross the child's output: a larger pipe moves
  // them in a few handovers instead of one per 64 KiB. The system may refuse;
  // a smaller size, or the default, then serves.
  if (error == 0) (void)enlarge_pipe(from_child[0]);
  if (error == 0) error = lift_above_standard(to_child[0]);
  if (error == 0) error = lift_above_standard(from_child[1]);
  if (error == 0 && with_reports) error = lift_above_standard(reports[1]);

  if (error == 0) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The child gets its pipes, the report pipe on 3 when asked for, and our standard
    // error, nothing else, and the default action for SIGPIPE, which we ignore.
    child_setup setup;
    setup.standard[0] = to_child[0];
    setup.standard[1] = from_child[1];
    setup.default_signals = {SIGPIPE};
    constexpr int reports_fd = 3;
    const std::string variable = with_reports ? std::string(options.report_variable) + "=" : "";
    const std::string entry = variable + std::to_string(reports_fd);
    std::vector<char*> env;
    if (with_reports) {
      setup.extra = {reports[1]};
      env = environment_with(entry, variable);
      setup.environment = env.data();
    }
    pid_t pid = -1;
    if (options.server) {
      fork_request forked{argv, to_child[0], from_child[1], {}, {}};
      if (with_reports) {
        forked.extra = {reports[1]};
        forked.environment = {entry};
      }
      if (options.server->fork_child(forked, options.stop, pid) != 0) {
        // Started as without it, on pipes of its own: a server that failed may have left
        // a child holding these.
        for (int* ends : {to_child, from_child, reports}) {
          close_fd(ends[0]);
          close_fd(ends[1]);
        }
        child_options plain = options;
        plain.server = nullptr;
        return start(program, arguments, plain);
      }
    } else {
      error = start_child(program, argv, setup, pid);
    }
    if (error == 0) pid_ = pid;
  }

  close_fd(to_child[0]);
  close_fd(from_child[1]);
  close_fd(reports[1]);
  if (error != 0) {
    close_fd(to_child[1]);
    close_fd(from_child[0]);
    close_fd(reports[0]);
    return error;
  }
  input_ = pipe_end(to_child[1], true);
  output_ = pipe_end(from_child[0], true);
  if (with_reports) reports_ = pipe_end(reports[0], true);
  end_watch_ = open_end_watch(pid_);
  reaped_ = false;
  status_ = 0;
  return 0;
}

void child_process::close_end_watch() { close_fd(end_watch_); }

bool child_process::reap_if_ended() {
  if (!started()) return false;
  if (reaped_) return true;
  for (;;) {
    int wait_status = 0;
    const pid_t r = ::waitpid(pid_, &wait_status, WNOHANG);
    if (r == pid_) {
      status_ = exit_code(wait_status);
      reaped_ = true;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0) {
      // ECHILD: someone else reaped it; nothing is left to wait for.
      status_ = -1;
      reaped_ = true;
    }
    break;
  }
  if (reaped_) close_end_watch();
  return reaped_;
}

std::int64_t child_process::take_reports() {
  std::int64_t taken = 0;
  std::uint8_t scratch[4096];
  for (;;) {
    const std::int64_t n = reports_.read_some(scratch, sizeof scratch);
    if (n <= 0) return taken;  // empty (EAGAIN), the end, or none
    taken += n;
  }
}

child_events child_process::wait_events(std::uint32_t ms, bool watch_output) {
  child_events seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (reap_if_ended()) seen.ended = true;
    pollfd p[3];
    nfds_t n = 0;
    int output_at = -1, reports_at = -1;
    if (watch_output && output_.is_open()) {
      output_at = static_cast<int>(n);
      p[n++] = {output_.fd_, POLLIN, 0};
    }
    if (reports_.is_open()) {
      reports_at = static_cast<int>(n);
      p[n++] = {reports_.fd_, POLLIN, 0};
    }
    if (!seen.ended && end_watch_ >= 0) p[n++] = {end_watch_, POLLIN, 0};
    const timespec wait = time_left(deadline);
    // Without a pidfd the end is asked for at least every 20 ms.
    const timespec short_wait{0, 20 * 1000 * 1000};
    const bool ask = !seen.ended && end_watch_ < 0 && started() &&
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(20) < deadline;
    // An end already seen is told at once, with whatever else is there now.
    const timespec none{0, 0};
    const int r = ::ppoll(p, n, seen.ended ? &none : ask ? &short_wait : &wait, nullptr);
    if (r > 0) {
      // A report pipe whose writer is gone stays readable at its end: only data counts.
      if (output_at >= 0 && p[output_at].revents) seen.output = true;
      if (reports_at >= 0 && (p[reports_at].revents & POLLIN)) seen.reports = true;
      if (reap_if_ended()) seen.ended = true;
      // The child closed its end (it ended, say): nothing more comes there.
      if (reports_at >= 0 && p[reports_at].revents && !(p[reports_at].revents & POLLIN))
        reports_.close();
    } else if (r < 0 && errno != EINTR) {
      return seen;
    }
    if (seen.output || seen.reports || seen.ended) return seen;
    if (std::chrono::steady_clock::now() >= deadline) return seen;
  }
}

bool child_process::wait_for(std::uint32_t ms) {
  if (!started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (reap_if_ended()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (end_watch_ >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd p{end_watch_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
  close_end_watch();
}

process_progress child_process::progress(bool threads) const {
  if (!started() || reaped_) return {};
  return read_process_progress(pid_, threads);
}

}  // namespace vkr::platform

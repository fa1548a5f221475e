// The resident parent over a Unix sequenced-packet socket pair, descriptors passed with
// SCM_RIGHTS, and children made by a raw clone with CLONE_PARENT.
//
// A raw clone is a fork that the C library does not see. What glibc's fork does besides the
// system call, and why a single-threaded server does without it:
//  - it has the kernel write the child's thread id into the thread block (glibc 2.36 still
//    reads it there for the owner of a mutex and for the calls that name a thread by
//    pthread_t): the clone asks for the same (CLONE_CHILD_SETTID) at the address that glibc
//    gave the kernel at start-up, which the server reads back (PR_GET_TID_ADDRESS) and
//    checks against its own thread id before it serves;
//  - it registers the robust-mutex list again, which the kernel drops at a fork: the child
//    registers the one the server has;
//  - it takes and resets the locks of malloc, stdio and the loader, and frees the stacks of
//    other threads: in a process of one thread, outside any call of the library, none is
//    held and there are no other stacks;
//  - it runs the pthread_atfork handlers. Among the movie reader's libraries, GnuTLS and
//    p11-kit register child handlers that count forks, so that random-number state and
//    token sessions made before a fork are made anew after it; the server makes none
//    before it forks.
#include "platform/fork_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/child_start.h"
#include "platform/clock.h"
#include "platform/process.h"

extern char** environ;

namespace vkr::platform {

namespace {

// The server's messages: a kind and a value, 32 bits each.
constexpr std::int32_t ready_message = 1;
constexpr std::int32_t answer_message = 2;  // a child's id, or a negated error number
// A request: three 32-bit counts (arguments, environment entries, extra descriptors), then
// the arguments and the entries, each ending in a zero byte. The descriptors ride with it:
// the standard input, the standard output, then the extras.
constexpr std::size_t largest_request = 64 * 1024;
constexpr std::uint32_t most_strings = 4096;
constexpr std::size_t most_extra = 8;
constexpr std::size_t most_descriptors = 2 + most_extra;
constexpr std::uint32_t step_ms = 100;
constexpr std::uint32_t reap_grace_ms = 2000;
constexpr int control_fd = 3;

// Whether this build runs under ThreadSanitizer, whose runtime keeps threads of its own: a
// fork without an exec leaves its state torn.
constexpr bool thread_sanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

std::vector<std::string> our_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  return entries;
}

std::string working_folder() {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE || path.size() >= (1u << 20)) return {};
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

void put_u32(std::string& to, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<char>(v >> (8 * i)));
}

std::uint32_t get_u32(const char* from) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(from[i])} << (8 * i);
  return v;
}

bool send_message(int socket, std::int32_t kind, std::int32_t value) {
  std::int32_t m[2] = {kind, value};
  for (;;) {
    const ssize_t n = ::send(socket, m, sizeof m, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof m)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// What the server reads of itself before it serves, for its children.
struct forking_state {
  int* tid_address = nullptr;
  void* robust_head = nullptr;
  std::size_t robust_length = 0;
  char name[16] = {};  // the program's own process name, which its children take back

  bool take() {
    std::ifstream status("/proc/self/status");
    std::string line;
    bool alone = false;
    while (std::getline(status, line))
      if (line.rfind("Threads:", 0) == 0) alone = std::atoi(line.c_str() + 8) == 1;
    if (!alone) return false;
    if (::prctl(PR_GET_TID_ADDRESS, &tid_address) != 0 || tid_address == nullptr ||
        *tid_address != static_cast<int>(::syscall(SYS_gettid)))
      return false;
    if (::syscall(SYS_get_robust_list, 0, &robust_head, &robust_length) != 0) return false;
    return ::prctl(PR_GET_NAME, name) == 0;
  }
};

// One request as received: its strings point into the server's buffer.
struct received_request {
  std::vector<char*> argv;  // ending in a null
  std::vector<const char*> environment;
  int descriptors[most_descriptors];
  std::size_t descriptor_count = 0;
  std::size_t extra = 0;

  void close_descriptors() {
    for (std::size_t i = 0; i < descriptor_count; ++i) ::close(descriptors[i]);
    descriptor_count = 0;
  }

  // Whether the payload is a request that the descriptors fit.
  bool parse(char* payload, std::size_t size) {
    if (size < 12) return false;
    const std::uint32_t arguments = get_u32(payload);
    const std::uint32_t entries = get_u32(payload + 4);
    extra = get_u32(payload + 8);
    if (arguments == 0 || arguments > most_strings || entries > most_strings ||
        extra > most_extra || descriptor_count != 2 + extra)
      return false;
    char* at = payload + 12;
    char* const end = payload + size;
    for (std::uint32_t i = 0; i < arguments + entries; ++i) {
      char* const zero =
          static_cast<char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
      if (zero == nullptr) return false;
      if (i < arguments) {
        argv.push_back(at);
      } else {
        const char* eq = std::strchr(at, '=');
        if (eq == nullptr || eq == at) return false;
        environment.push_back(at);
      }
      at = zero + 1;
    }
    argv.push_back(nullptr);
    return at == end;
  }
};

// The child's side of a clone; never returns.
[[noreturn]] void run_child(const forking_state& f, const received_request& r,
                            const std::function<int(int, char**)>& entry) {
  ::syscall(SYS_set_robust_list, f.robust_head, f.robust_length);
  ::prctl(PR_SET_NAME, f.name);
  child_setup setup;
  setup.standard[0] = r.descriptors[0];
  setup.standard[1] = r.descriptors[1];
  setup.extra.assign(r.descriptors + 2, r.descriptors + 2 + r.extra);
  setup.default_signals = {SIGPIPE};
  // The control socket goes with every other descriptor of the server's.
  if (set_up_child_in_place(setup) != 0) ::_exit(127);
  for (const char* e : r.environment) {
    const char* eq = std::strchr(e, '=');
    if (::setenv(std::string(e, eq).c_str(), eq + 1, 1) != 0) ::_exit(127);
  }
  // The server's static objects are not the child's to destroy.
  ::_exit(entry(static_cast<int>(r.argv.size() - 1), const_cast<char**>(r.argv.data())));
}

// Forks the request's child, a child of our parent; its id, or a negated error number.
std::int32_t fork_one(const forking_state& f, const received_request& r,
                      const std::function<int(int, char**)>& entry) {
  // No signal of ours reaches the child before its handlers are the defaults.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const long pid =
      ::syscall(SYS_clone, CLONE_PARENT | CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD,
                nullptr, nullptr, f.tid_address, nullptr);
  if (pid == 0) run_child(f, r, entry);
  const int error = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return pid > 0 ? static_cast<std::int32_t>(pid) : -(error != 0 ? error : EAGAIN);
}

}  // namespace

// ---- our side

fork_server::~fork_server() {
  std::lock_guard<std::mutex> hold(m_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ <= 0 || failed_) return;  // a failed server is reaped already
  for (const std::uint64_t end = milliseconds() + reap_grace_ms;;) {
    const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) return;
    if (milliseconds() >= end) break;
    sleep_ms(1);
  }
  ::kill(pid_, SIGKILL);
  reap(pid_);
}

int fork_server::start(const std::string& program, const char* variable) {
  std::lock_guard<std::mutex> hold(m_);
  if (pid_ > 0 || failed_) return EBUSY;
  if (thread_sanitizer) {
    failed_ = true;
    return ENOSYS;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  environment_ = our_environment();
  folder_ = working_folder();
  const std::string name = std::string(variable) + "=";
  const std::string entry = name + std::to_string(control_fd);
  std::vector<char*> env;
  for (std::string& e : environment_)
    if (e.compare(0, name.size(), name) != 0) env.push_back(e.data());
  env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  child_setup setup;
  setup.standard[0] = child_setup::null_device;
  setup.standard[1] = child_setup::null_device;
  setup.extra = {ends[1]};
  setup.environment = env.data();
  setup.default_signals = {SIGPIPE};
  pid_t pid = -1;
  const int error = start_child(program, {program}, setup, pid);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    failed_ = true;
    return error;
  }
  socket_ = ends[0];
  pid_ = pid;
  started_ms_ = milliseconds();
  return 0;
}

pid_t fork_server::id() const {
  std::lock_guard<std::mutex> hold(m_);
  return pid_;
}

bool fork_server::failed() const {
  std::lock_guard<std::mutex> hold(m_);
  return failed_;
}

bool fork_server::ready() {
  std::lock_guard<std::mutex> hold(m_);
  if (failed_ || pid_ <= 0) return false;
  if (ready_) {
    // A server that has ended reads as the end of its socket.
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) fail(ECHILD);
    return !failed_;
  }
  std::int32_t kind = 0, value = 0;
  int error = 0;
  if (receive(0, {}, kind, value, error)) {
    if (kind != ready_message) fail(ECHILD);
    ready_ = !failed_;
  } else if (error != ETIMEDOUT) {
    fail(ECHILD);
  }
  return ready_;
}

int fork_server::fail(int error) {
  failed_ = true;
  ready_ = false;
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(pid_);
  }
  return error;
}

bool fork_server::same_surroundings() const {
  std::size_t i = 0;
  for (char** e = environ; *e; ++e, ++i)
    if (i >= environment_.size() || environment_[i] != *e) return false;
  return i == environment_.size() && working_folder() == folder_;
}

bool fork_server::receive(std::uint64_t deadline_ms, const std::function<bool()>& stop,
                          std::int32_t& kind, std::int32_t& value, int& error) {
  for (;;) {
    std::int32_t m[2];
    const ssize_t n = ::recv(socket_, m, sizeof m, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof m)) {
      kind = m[0];
      value = m[1];
      return true;
    }
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
      error = n == 0 ? ECHILD : EPROTO;  // it ended, or said what it never says
      return false;
    }
    if (stop && stop()) {
      error = ECANCELED;
      return false;
    }
    const std::uint64_t now = milliseconds();
    if (now >= deadline_ms) {
      error = ETIMEDOUT;
      return false;
    }
    pollfd p{socket_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(deadline_ms - now, step_ms)));
  }
}

int fork_server::fork_child(const fork_request& request, const std::function<bool()>& stop,
                            pid_t& child) {
  child = -1;
  std::lock_guard<std::mutex> hold(m_);
  if (failed_ || pid_ <= 0) return ECHILD;
  if (request.argv.empty() || request.extra.size() > most_extra || request.input < 0 ||
      request.output < 0)
    return EINVAL;
  // It serves the process as it was: one that has changed since is no longer ours.
  if (!same_surroundings()) return fail(ESTALE);

  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(request.argv.size()));
  put_u32(payload, static_cast<std::uint32_t>(request.environment.size()));
  put_u32(payload, static_cast<std::uint32_t>(request.extra.size()));
  for (const auto* strings : {&request.argv, &request.environment})
    for (const std::string& s : *strings) {
      if (s.find('\0') != std::string::npos) return EINVAL;
      payload += s;
      payload.push_back('\0');
    }
  if (payload.size() > largest_request || request.argv.size() > most_strings ||
      request.environment.size() > most_strings)
    return E2BIG;

  std::int32_t kind = 0, value = 0;
  int error = 0;
  // Until it serves it loads its program: it must run or wait on the disk.
  for (std::uint64_t idle_ms = 0, last = milliseconds(); !ready_;) {
    const std::uint64_t end = std::min(last + step_ms, started_ms_ + ready_within_ms);
    if (receive(end, stop, kind, value, error)) {
      if (kind != ready_message) return fail(ECHILD);
      ready_ = true;
      break;
    }
    if (error != ETIMEDOUT || milliseconds() >= started_ms_ + ready_within_ms)
      return fail(error == ECANCELED ? ECANCELED : ECHILD);
    const process_progress p = read_process_progress(pid_, false);
    const std::uint64_t now = milliseconds();
    idle_ms = p.running || p.device_wait ? 0 : idle_ms + (now - last);
    last = now;
    if (idle_ms >= stuck_after_ms) return fail(ECHILD);
  }

  int fds[most_descriptors];
  std::size_t count = 0;
  fds[count++] = request.input;
  fds[count++] = request.output;
  for (const int fd : request.extra) fds[count++] = fd;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  iovec piece{payload.data(), payload.size()};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = CMSG_SPACE(count * sizeof(int));
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(count * sizeof(int));
  std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
  ssize_t sent;
  do sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(payload.size())) return fail(ECHILD);

  if (!receive(milliseconds() + answer_within_ms, stop, kind, value, error))
    return fail(error == ECANCELED ? ECANCELED : ECHILD);
  if (kind != answer_message || value == 0) return fail(ECHILD);
  if (value < 0) return -value;  // it could not fork; it serves on
  child = value;
  return 0;
}

// ---- the server's side

int fork_server_socket(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return -1;
  int fd = -1;
  const char* end = value + std::strlen(value);
  const auto [at, error] = std::from_chars(value, end, fd);
  ::unsetenv(variable);
  int type = 0;
  socklen_t length = sizeof type;
  if (error != std::errc() || at != end || fd <= STDERR_FILENO ||
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
    return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int serve_forks(int socket, const std::function<int(int argc, char** argv)>& entry) {
  forking_state f;
  if (thread_sanitizer || !f.take()) return 1;
  // Told apart from its children, which take the program's name back.
  char name[16];
  std::snprintf(name, sizeof name, "%.8s parent", f.name);
  ::prctl(PR_SET_NAME, name);
  if (!send_message(socket, ready_message, 0)) return 0;

  std::vector<char> buffer(largest_request + 1);
  for (;;) {
    received_request r;
    iovec piece{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(most_descriptors * sizeof(int))];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the socket has closed: our parent is gone
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t got = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < got; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (r.descriptor_count < most_descriptors)
          r.descriptors[r.descriptor_count++] = fd;
        else
          ::close(fd);
      }
    }
    std::int32_t answer = -EINVAL;
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
        r.parse(buffer.data(), static_cast<std::size_t>(n)))
      answer = fork_one(f, r, entry);
    r.close_descriptors();
    if (!send_message(socket, answer_message, answer)) return 0;
  }
}

}  // namespace vkr::platform

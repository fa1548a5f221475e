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
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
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
constexpr std::int32_t spare_message = 3;   // the id of a spare, a child of ours from now on
// A request: four 32-bit numbers (arguments, environment entries, extra descriptors, and
// the MiB of heap that the spares made from now on fill), then the arguments and the
// entries, each ending in a zero byte. The descriptors ride with it: the standard input,
// the standard output, then the extras. One of the four numbers alone, without arguments
// or descriptors, only sets the spares' heap.
constexpr std::size_t header_bytes = 16;
constexpr std::size_t largest_request = 64 * 1024;
constexpr std::uint32_t most_strings = 4096;
constexpr std::size_t most_extra = 8;
constexpr std::size_t most_descriptors = 2 + most_extra;
constexpr std::uint32_t most_spare_mib = 1u << 16;
constexpr std::uint32_t step_ms = 100;
constexpr std::uint32_t reap_grace_ms = 2000;
// After a request, the next spare is made once the child's first work is done
// (fork_server::first_work_done), or this long after.
constexpr std::uint64_t spare_after_ms = 500;
// A spare takes its request between two pieces of its heap: at once, all but a piece's
// fill.
constexpr int spare_takes_ms = 1000;
constexpr std::size_t heap_piece = std::size_t(8) << 20;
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

  std::uint32_t spare_mib = 0;

  // Whether the payload only sets the spares' heap.
  bool sets_spares(const char* payload, std::size_t size) const {
    return size == header_bytes && descriptor_count == 0 && get_u32(payload) == 0 &&
           get_u32(payload + 4) == 0 && get_u32(payload + 8) == 0;
  }

  // Whether the payload is a request that the descriptors fit.
  bool parse(char* payload, std::size_t size) {
    if (size < header_bytes) return false;
    const std::uint32_t arguments = get_u32(payload);
    const std::uint32_t entries = get_u32(payload + 4);
    extra = get_u32(payload + 8);
    spare_mib = std::min(get_u32(payload + 12), most_spare_mib);
    if (sets_spares(payload, size)) return true;
    if (arguments == 0 || arguments > most_strings || entries > most_strings ||
        extra > most_extra || descriptor_count != 2 + extra)
      return false;
    char* at = payload + header_bytes;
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

// Clones this process into a child of our parent, with no signal of ours reaching it
// before its handlers are the defaults; in the child, before is the mask to go back to.
long clone_for_parent(const forking_state& f, sigset_t& before) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const long pid =
      ::syscall(SYS_clone, CLONE_PARENT | CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD,
                nullptr, nullptr, f.tid_address, nullptr);
  if (pid != 0) {
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
  }
  return pid;
}

// Forks the request's child; its id, or a negated error number.
std::int32_t fork_one(const forking_state& f, const received_request& r,
                      const std::function<int(int, char**)>& entry) {
  sigset_t before;
  const long pid = clone_for_parent(f, before);
  if (pid == 0) run_child(f, r, entry);
  return pid > 0 ? static_cast<std::int32_t>(pid) : -(errno != 0 ? errno : EAGAIN);
}

// One message and the descriptors that came with it: its length, 0 at the socket's end,
// -1 on an error; cut when it did not fit.
ssize_t receive_request(int socket, std::vector<char>& buffer, received_request& r, bool& cut) {
  iovec piece{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(most_descriptors * sizeof(int))];
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return n;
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
  cut = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return n;
}

bool send_request(int socket, const void* data, std::size_t size, const int* fds,
                  std::size_t count) {
  alignas(cmsghdr) char control[CMSG_SPACE(most_descriptors * sizeof(int))] = {};
  iovec piece{const_cast<void*>(data), size};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
  }
  ssize_t sent;
  do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

// A spare's heap: bytes of it with their pages in place, free for what the child will
// allocate, and kept when freed, so that the child's first work meets no fresh page: in a
// virtual machine the first touch of a page can cost over 10 us. Every thread allocates
// from it. Pieces are asked for huge pages, which come in one fault each where the kernel
// grants them, and touched page by page (MADV_POPULATE_WRITE makes the pages without the
// touch, which a hypervisor then still takes at the first touch), until a request comes in
// on watch.
void fill_heap(std::size_t bytes, int watch) {
  ::mallopt(M_ARENA_MAX, 1);
  // Below its largest threshold a plane comes from the heap, not from a mapping of its own.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<void*> pieces;
  for (std::size_t filled = 0; filled < bytes; filled += heap_piece) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) break;
    auto* piece = static_cast<volatile char*>(std::malloc(heap_piece));
    if (!piece) break;
    pieces.push_back(const_cast<char*>(piece));
    const auto at = reinterpret_cast<std::uintptr_t>(piece);
    const std::uintptr_t from = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (at + heap_piece) & ~(huge - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    for (std::size_t i = 0; i < heap_piece; i += page) piece[i] = 0;
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) std::free(*it);
}

// A child made ahead: its heap filled, it waits on own for its request, then runs it.
[[noreturn]] void run_spare(const forking_state& f, int control, int own, int server_end,
                            std::size_t heap, const std::function<int(int, char**)>& entry,
                            const sigset_t& mask) {
  ::close(control);
  ::close(server_end);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  char name[16];
  std::snprintf(name, sizeof name, "%.8s spare", f.name);
  ::prctl(PR_SET_NAME, name);
  fill_heap(heap, own);
  std::vector<char> buffer(largest_request + 1);
  received_request r;
  bool cut = false;
  const ssize_t n = receive_request(own, buffer, r, cut);
  // The end of its socket: the server has gone, and our parent with it or after it.
  if (n <= 0) ::_exit(0);
  if (cut || !r.parse(buffer.data(), static_cast<std::size_t>(n)) || r.argv.empty()) ::_exit(127);
  const char taken = 1;
  if (::send(own, &taken, 1, MSG_NOSIGNAL) != 1) ::_exit(0);
  run_child(f, r, entry);  // own goes with every other descriptor
}

// A spare: its id, and our end of the socket it takes its request on.
struct spare {
  pid_t pid = -1;
  int socket = -1;

  // Forks one that fills heap bytes; false when none could be made.
  bool make(const forking_state& f, int control, std::size_t heap,
            const std::function<int(int, char**)>& entry) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    sigset_t before;
    const long id = clone_for_parent(f, before);
    if (id == 0) run_spare(f, control, ends[1], ends[0], heap, entry, before);
    ::close(ends[1]);
    if (id < 0) {
      ::close(ends[0]);
      return false;
    }
    pid = static_cast<pid_t>(id);
    socket = ends[0];
    return true;
  }

  // Hands it the request: its id once it has taken it; 0 when it cannot, and it is killed
  // (our parent reaps it).
  std::int32_t take(const char* payload, std::size_t size, const received_request& r) {
    const pid_t id = pid;
    bool taken = send_request(socket, payload, size, r.descriptors, r.descriptor_count);
    if (taken) {
      pollfd p{socket, POLLIN, 0};
      char byte = 0;
      taken = ::poll(&p, 1, spare_takes_ms) == 1 && ::recv(socket, &byte, 1, 0) == 1;
    }
    if (!taken) ::kill(id, SIGKILL);
    ::close(socket);
    *this = {};
    return taken ? id : 0;
  }
};

}  // namespace

// ---- our side

bool fork_server::available() { return !thread_sanitizer; }

fork_server::~fork_server() {
  std::lock_guard<std::mutex> hold(m_);
  if (pid_ <= 0 || failed_) return;  // a failed server is reaped already, with its spare
  // The end of our writing ends the server; what it said until then names every spare it
  // made, which ends with it.
  ::shutdown(socket_, SHUT_WR);
  const std::uint64_t end = milliseconds() + reap_grace_ms;
  std::int32_t kind = 0, value = 0;
  int error = 0;
  while (receive(end, {}, kind, value, error)) {
  }
  ::close(socket_);
  socket_ = -1;
  for (const pid_t id : {pid_.load(), spare_}) {
    if (id <= 0) continue;
    for (;;) {
      const pid_t r = ::waitpid(id, nullptr, WNOHANG);
      if (r == id || (r < 0 && errno != EINTR)) break;
      if (milliseconds() >= end) {
        ::kill(id, SIGKILL);
        reap(id);
        break;
      }
      sleep_ms(1);
    }
  }
}

int fork_server::start(const std::string& program, const char* variable,
                       std::size_t spare_heap_bytes) {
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
  if (spare_heap_bytes > 0) tell_spare_heap(spare_heap_bytes);
  return 0;
}

pid_t fork_server::id() const { return pid_; }

bool fork_server::failed() const { return failed_; }

bool fork_server::ready() {
  std::lock_guard<std::mutex> hold(m_);
  if (failed_ || pid_ <= 0) return false;
  std::int32_t kind = 0, value = 0;
  int error = 0;
  // Spares are taken in passing; anything else now is out of turn.
  if (receive(0, {}, kind, value, error)) {
    if (kind != ready_message || ready_) fail(ECHILD);
    ready_ = !failed_;
  } else if (error != ETIMEDOUT) {
    fail(ECHILD);
  }
  return ready_;
}

pid_t fork_server::spare() {
  ready();
  std::lock_guard<std::mutex> hold(m_);
  return spare_;
}

void fork_server::first_work_done(std::size_t spare_heap_bytes) {
  // A request under way holds the lock while the server loads: the word is left out then,
  // and the spare comes a little later.
  std::unique_lock<std::mutex> hold(m_, std::try_to_lock);
  if (!hold.owns_lock()) {
    spare_heap_ = spare_heap_bytes;
    return;
  }
  if (failed_ || pid_ <= 0) return;
  tell_spare_heap(spare_heap_bytes);
}

void fork_server::tell_spare_heap(std::size_t bytes) {
  spare_heap_ = bytes;
  std::string payload;
  for (int i = 0; i < 3; ++i) put_u32(payload, 0);
  put_u32(payload, spare_mib());
  if (::send(socket_, payload.data(), payload.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(payload.size()))
    fail(ECHILD);
}

std::uint32_t fork_server::spare_mib() const {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>((spare_heap_ + (std::size_t(1) << 20) - 1) >> 20, most_spare_mib));
}

int fork_server::fail(int error) {
  failed_ = true;
  ready_ = false;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(pid_);
  }
  // What it said before it ended names its spare, which is ours to end.
  std::int32_t kind = 0, value = 0;
  int ignored = 0;
  while (socket_ >= 0 && receive(0, {}, kind, value, ignored)) {
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  drop_spare();
  return error;
}

void fork_server::drop_spare() {
  if (spare_ <= 0) return;
  ::kill(spare_, SIGKILL);
  reap(spare_);
  spare_ = -1;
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
    if (n == static_cast<ssize_t>(sizeof m) && m[0] == spare_message && m[1] > 0) {
      drop_spare();  // one before it that we did not hear was used or dropped
      spare_ = m[1];
      continue;
    }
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
  put_u32(payload, spare_mib());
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
  if (!send_request(socket_, payload.data(), payload.size(), fds, count)) return fail(ECHILD);

  if (!receive(milliseconds() + answer_within_ms, stop, kind, value, error))
    return fail(error == ECANCELED ? ECANCELED : ECHILD);
  if (kind != answer_message || value == 0) return fail(ECHILD);
  // The spare became the child, or the server dropped it and forked another.
  if (value == spare_)
    spare_ = -1;
  else
    drop_spare();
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

int serve_forks(int socket, const std::function<int(int argc, char** argv)>& entry,
                const std::function<void()>& before_spare) {
  forking_state f;
  if (thread_sanitizer || !f.take()) return 1;
  // Told apart from its children, which take the program's name back.
  char name[16];
  std::snprintf(name, sizeof name, "%.8s parent", f.name);
  ::prctl(PR_SET_NAME, name);
  if (!send_message(socket, ready_message, 0)) return 0;

  std::vector<char> buffer(largest_request + 1);
  std::size_t spare_heap = 0;
  spare ahead;
  std::uint64_t spare_due_ms = 0;
  for (;;) {
    if (ahead.pid <= 0 && spare_heap > 0) {
      const std::uint64_t now = milliseconds();
      if (now >= spare_due_ms) {
        if (before_spare) before_spare();
        if (!ahead.make(f, socket, spare_heap, entry))
          spare_due_ms = milliseconds() + spare_after_ms;  // tried again then
        else if (!send_message(socket, spare_message, ahead.pid))
          return 0;
      } else {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(spare_due_ms - now)) <= 0) continue;
      }
    }
    received_request r;
    bool cut = false;
    const ssize_t n = receive_request(socket, buffer, r, cut);
    // The socket has closed: our parent is gone. A spare sees the end of its own socket.
    if (n <= 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    const bool valid = !cut && r.parse(buffer.data(), size);
    if (valid) spare_heap = std::size_t{r.spare_mib} << 20;
    if (!valid || !r.sets_spares(buffer.data(), size)) {
      std::int32_t answer = -EINVAL;
      if (valid) {
        answer = ahead.pid > 0 ? ahead.take(buffer.data(), size, r) : 0;
        if (answer == 0) answer = fork_one(f, r, entry);
      }
      r.close_descriptors();
      if (!send_message(socket, answer_message, answer)) return 0;
      // The next spare's fill would run beside the first work of the child just made: for
      // a UHD movie it took 280-390 ms there against 90-120 alone, and the child's first
      // picture 150-200 ms against 70. It waits for the word that that work is done (a
      // message that only sets the spares' heap), or for spare_after_ms.
      if (valid) spare_due_ms = milliseconds() + spare_after_ms;
    } else {
      spare_due_ms = 0;
    }
    r.close_descriptors();
  }
}

}  // namespace vkr::platform

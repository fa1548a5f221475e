// TCP sockets and the files they send, over BSD sockets, sendfile and realpath.
#include "platform/net.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/child_start.h"
#include "platform/temporary_file.h"

namespace vkr::platform {

namespace {

// Some failures may leave errno at 0. EIO stands in then, so that a failure never comes out as 0,
// which callers take for success.
int error_or_unknown() { return errno != 0 ? errno : EIO; }

// Reads errno itself, so it has to follow the system call directly, with no other call in between
// that could overwrite it.
int result_of(int rc) { return rc == 0 ? 0 : error_or_unknown(); }

// 1500 ms becomes 1 s and 500000 µs. Zero and negative values give a zero timeval, which the
// socket time-out options take as "no time limit", not as "return at once".
timeval to_timeval(int ms) {
  if (ms < 0) ms = 0;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// sendfile has no MSG_NOSIGNAL: while it runs SIGPIPE is blocked in the calling
// thread, and one that it raised (a call that sent part of its bytes may have
// raised one too) is taken before the mask is restored, so a vanished peer
// gives EPIPE and nothing else.
class sigpipe_blocker {
 public:
  sigpipe_blocker() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    // Taken before the mask changes: a SIGPIPE already pending here was not raised by our
    // sendfile, and the destructor must leave it for its owner.
    was_pending_ = pipe_pending();
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~sigpipe_blocker() {
    // Without a successful block old_ was never filled in, and restoring it would put an empty
    // mask in place of the thread's own.
    if (!blocked_) return;
    if (!was_pending_ && pipe_pending()) {
      const timespec zero{};
      // The zero time-out makes this a poll: it takes the pending signal or fails at once, and
      // only an interruption repeats it.
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  static bool pipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
  }

  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
  bool blocked_ = false;
};

}  // namespace

tcp_socket::~tcp_socket() { close(); }

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
tcp_socket::tcp_socket(tcp_socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

tcp_socket& tcp_socket::operator=(tcp_socket&& other) noexcept {
  // Moving a socket onto itself would otherwise close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int tcp_socket::open() {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd_ >= 0 ? 0 : error_or_unknown();
}

int tcp_socket::close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close reports an error.
  const int rc = ::close(fd_);
  // Forgetting the number at once keeps a later close, such as the destructor's, from hitting a
  // descriptor the system has since given to something else.
  fd_ = -1;
  return result_of(rc);
}

int tcp_socket::set_non_blocking(bool on) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return error_or_unknown();
  return result_of(::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK));
}

int tcp_socket::set_reuse_address(bool on) {
  const int value = on ? 1 : 0;
  return result_of(::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value));
}

int tcp_socket::bind_address(std::uint32_t address, int port) {
  // Checked before the cast to 16 bits, which would wrap: 65536 would turn into 0 and quietly ask
  // for any free port.
  if (port < 0 || port > 65535) return EINVAL;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return result_of(::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int tcp_socket::bind_source(std::uint32_t address) {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  // Port 0 together with the option leaves the choice to the connect. The option's result is not
  // looked at, because the bind works without it and then merely picks a port now.
  return bind_address(address, 0);
}

int tcp_socket::bind_any(int port) { return bind_address(INADDR_ANY, port); }

int tcp_socket::bind_loopback(int port) { return bind_address(INADDR_LOOPBACK, port); }

int tcp_socket::listen(int backlog) { return result_of(::listen(fd_, backlog)); }

tcp_socket tcp_socket::accept() {
  std::uint32_t ignored = 0;
  return accept(ignored);
}

tcp_socket tcp_socket::accept(std::uint32_t& peer) {
  // Goes round again only after an interruption or an aborted connection. Any other error ends the
  // loop with an invalid socket, including EAGAIN from a non-blocking listener. peer is written
  // only on success.
  for (;;) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&a), &size, SOCK_CLOEXEC);
    if (fd >= 0) {
      peer = a.sin_family == AF_INET ? ntohl(a.sin_addr.s_addr) : 0;
      return tcp_socket(fd);
    }
    // A connection that was reset while it waited is simply gone.
    if (errno != EINTR && errno != ECONNABORTED) return tcp_socket();
  }
}

int tcp_socket::connect_loopback(int port) {
  if (port < 0 || port > 65535) return EINVAL;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  // Calling connect a second time would not give the outcome of the first, so only EINTR goes on
  // to the wait below.
  if (errno != EINTR) return error_or_unknown();
  // An interrupted connect goes on by itself; wait until it has finished.
  pollfd p{fd_, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  // The socket turns writable whether the connect succeeded or failed; SO_ERROR tells which, with
  // 0 for connected and otherwise the error number to return.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return error_or_unknown();
  return error;
}

// Tells which port the system picked when bind_any or bind_loopback was given 0.
int tcp_socket::local_port() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return -1;
  return ntohs(a.sin_port);
}

std::int64_t tcp_socket::send(const void* data, std::int64_t length) {
  if (length <= 0) return 0;
  // One call takes at most INT_MAX bytes and may send fewer than asked, so callers must go on from
  // the returned count, as send_all does.
  const std::size_t n = static_cast<std::size_t>(length < INT_MAX ? length : INT_MAX);
  for (;;) {
    const ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    if (errno != EINTR) return -error_or_unknown();
  }
}

std::int64_t tcp_socket::receive(void* buffer, std::int64_t size) {
  // An empty buffer also yields 0, the same value as a peer that closed, so a caller that tells
  // the two apart must pass a size above 0.
  if (size <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(size < INT_MAX ? size : INT_MAX);
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, n, 0);
    if (got >= 0) return got;
    if (errno != EINTR) return -error_or_unknown();
  }
}

// Repeats send until nothing is left. A time-out or a full buffer in non-blocking mode also counts
// as failure, and part of the data may have gone out by then; how much is not reported.
bool tcp_socket::send_all(const void* data, std::int64_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const std::int64_t sent = send(p, length);
    if (sent <= 0) return false;
    p += sent;
    length -= sent;
  }
  return true;
}

std::int64_t tcp_socket::send_file(const outgoing_file& file, std::int64_t offset,
                                   std::int64_t count) {
  if (count <= 0) return 0;
  if (!file.is_open()) return -EBADF;
  // Linux moves at most this much in one call.
  constexpr std::int64_t max_chunk = 0x7ffff000;
  // Lives until the function returns. The return value is worked out before its destructor runs,
  // so the signal calls there cannot disturb the errno being reported.
  sigpipe_blocker blocker;
  // sendfile advances this local copy and leaves the descriptor's own position alone, so sends of
  // one file do not depend on each other. The result may be less than count, and is 0 at or past
  // the end of the file; the caller moves offset on itself.
  off_t position = static_cast<off_t>(offset);
  for (;;) {
    const ssize_t sent = ::sendfile(
        fd_, file.fd_, &position, static_cast<std::size_t>(count < max_chunk ? count : max_chunk));
    if (sent >= 0) return sent;
    if (errno != EINTR) return -error_or_unknown();
  }
}

// A negative ms counts as 0 here, not as an endless wait. An error or hang-up also gives 1, and
// the receive that follows reports it.
int tcp_socket::wait_readable(int ms) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (rc >= 0) return rc > 0 ? 1 : 0;
    if (errno != EINTR) return -error_or_unknown();
  }
}

readiness_set::readiness_set()
    : set_fd_(::epoll_create1(EPOLL_CLOEXEC)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // A half-built set stays closed to callers through is_open; the destructor closes whichever
  // descriptor was obtained.
  if (set_fd_ < 0 || wake_fd_ < 0) return;
  // The wake counter is read back by the wait; its token is no socket's.
  epoll_event e{};
  e.events = EPOLLIN;
  // All bits set is reserved for the wake. A socket added with this token would be taken for it in
  // wait, and its events dropped.
  e.data.u64 = ~std::uint64_t{0};
  if (::epoll_ctl(set_fd_, EPOLL_CTL_ADD, wake_fd_, &e) != 0) {
    ::close(wake_fd_);
    // Without the registration a wait could not be ended early, so the whole set is given up: -1
    // makes is_open false.
    wake_fd_ = -1;
  }
}

readiness_set::~readiness_set() {
  if (set_fd_ >= 0) ::close(set_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

namespace {

// Edge triggering is not asked for, so a socket is reported by every wait for as long as it stays
// ready.
std::uint32_t epoll_events(unsigned what) {
  std::uint32_t events = 0;
  if (what & readiness_set::readable) events |= EPOLLIN;
  if (what & readiness_set::writable) events |= EPOLLOUT;
  return events;
}

}  // namespace

int readiness_set::add(const tcp_socket& socket, std::uint64_t token, unsigned what) {
  if (!is_open()) return EBADF;
  epoll_event e{};
  e.events = epoll_events(what);
  e.data.u64 = token;
  return result_of(::epoll_ctl(set_fd_, EPOLL_CTL_ADD, socket.fd_, &e));
}

// Replaces the token as well as the interest, so the old token has to be passed again if it is to
// stay.
int readiness_set::change(const tcp_socket& socket, std::uint64_t token, unsigned what) {
  if (!is_open()) return EBADF;
  epoll_event e{};
  e.events = epoll_events(what);
  e.data.u64 = token;
  return result_of(::epoll_ctl(set_fd_, EPOLL_CTL_MOD, socket.fd_, &e));
}

// Call it before closing the socket: a closed one holds -1, and the system refuses that with
// EBADF.
int readiness_set::remove(const tcp_socket& socket) {
  if (!is_open()) return EBADF;
  return result_of(::epoll_ctl(set_fd_, EPOLL_CTL_DEL, socket.fd_, nullptr));
}

void readiness_set::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // Wakes add up in the counter, so several before one wait end just that one. The result can be
  // ignored: a write fails with EAGAIN only when the counter is full, and it is readable then
  // anyway.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

int readiness_set::wait(int ms, std::vector<event>& ready, int max_events) {
  ready.clear();
  if (!is_open()) return -EBADF;
  // Relaxed order is enough, since the number stands alone and no other data is published with it.
  waiter_.store(static_cast<long>(::syscall(SYS_gettid)), std::memory_order_relaxed);
  constexpr int most_at_once = 1024;
  // The clamp keeps the count within found and above zero, as epoll_wait demands: 5000 gives 1025,
  // the size of the array, and 0 gives 2.
  const int most = std::clamp(max_events, 1, most_at_once) + 1;  // and the wake
  epoll_event found[most_at_once + 1];
  int n;
  do n = ::epoll_wait(set_fd_, found, most, ms < 0 ? -1 : ms);
  while (n < 0 && errno == EINTR);
  if (n < 0) return -error_or_unknown();
  for (int i = 0; i < n; ++i) {
    const epoll_event& e = found[i];
    if (e.data.u64 == ~std::uint64_t{0}) {
      std::uint64_t count;
      // Reading sets the counter back to 0; left unread, it would make every later wait return at
      // once.
      [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
      continue;
    }
    // A socket watched for none can come back with failed alone, so callers have to look at that
    // flag too.
    ready.push_back({e.data.u64, (e.events & (EPOLLIN | EPOLLRDHUP)) != 0,
                     (e.events & EPOLLOUT) != 0, (e.events & (EPOLLERR | EPOLLHUP)) != 0});
  }
  return static_cast<int>(ready.size());
}

int tcp_socket::shutdown(int how) {
  // Any value other than 0 and 1 shuts both directions. The descriptor stays open and still needs
  // close.
  const int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return result_of(::shutdown(fd_, h));
}

int tcp_socket::set_cork(bool on) {
  const int value = on ? 1 : 0;
  return result_of(::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &value, sizeof value));
}

int tcp_socket::set_receive_timeout(int ms) {
  const timeval tv = to_timeval(ms);
  return result_of(::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv));
}

int tcp_socket::set_send_timeout(int ms) {
  const timeval tv = to_timeval(ms);
  return result_of(::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv));
}

int tcp_socket::set_receive_buffer(int bytes) {
  return result_of(::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes));
}

int tcp_socket::set_unsent_limit(int bytes) {
  return result_of(::setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes));
}

int tcp_socket::set_reset_on_close() {
  // Lingering switched on with zero seconds is what turns the later close into a reset; setting it
  // sends nothing by itself.
  const linger value{1, 0};
  return result_of(::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

outgoing_file::~outgoing_file() { close(); }

int outgoing_file::open(const std::string& path) {
  close();
  // c_str() would end at the first NUL, and a different, shorter path would be opened.
  if (path.find('\0') != std::string::npos) return EINVAL;
  // O_NONBLOCK: opening a FIFO or a device must not wait for its other side.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_or_unknown();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Open, but of unknown size: the caller tells this apart from a refusal.
    fd_ = fd;
    size_ = -1;
    return 0;
  }
  // The check is made on the open descriptor, not on the path, so the file examined is the one
  // that gets sent even if the name is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // Reads of a regular file never wait anyway; sendfile wants a plain descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  // A failure here is passed over, as is one of the read-ahead hint that follows, whose length 0
  // means up to the end of the file.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Set only after the checks, so a refused file leaves the object closed.
  fd_ = fd;
  size_ = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int outgoing_file::open(const unnamed_file& file) {
  close();
  if (!file.is_open()) return EBADF;
  // The duplicate has its own lifetime, so either object may be closed first. Both share one file
  // position, which does no harm because send_file passes its own.
  const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return error_or_unknown();
  struct stat st {};
  fd_ = fd;
  // The size is that of this moment; bytes written to the file later are not counted.
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  if (size_ >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

void outgoing_file::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = -1;
}

long raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    // Handed over before the raise, while the old soft limit is still the one in force.
    keep_descriptor_limit_for_children(static_cast<std::uint64_t>(limit.rlim_cur));
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If the raise is refused, limit keeps the values read above. With 1024 allowed now and 4096
    // at most, the result is 4096 after a raise and 1024 without one.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // A limit too large for long is capped, so that it cannot turn negative and look like the -1 of
  // a failure.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(LONG_MAX))
    return LONG_MAX;
  return static_cast<long>(limit.rlim_cur);
}

int real_path(const std::string& path, std::string& resolved) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // Given no buffer, realpath allocates one of the needed length, which has to be released with
  // free. On failure resolved keeps its old value.
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return error_or_unknown();
  resolved = r;
  std::free(r);
  return 0;
}

namespace {

// Shared by fetch_url and its two callbacks, which get it as a plain pointer. It sits on
// fetch_url's stack, which is enough because the callbacks run only inside curl_easy_perform.
struct fetch_state {
  std::string* body;
  std::int64_t max_bytes;
  bool too_large = false;
  const std::atomic<bool>* cancel;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<fetch_state*>(user);
  const std::size_t n = size * count;
  // Counts what really arrives, whatever length the server announced. With a limit of 1048576 and
  // 1040000 bytes held, a block of 16384 is refused whole; a body of exactly the limit passes.
  if (static_cast<std::int64_t>(state->body->size() + n) > state->max_bytes) {
    state->too_large = true;
    return 0;  // any other count than n ends the transfer
  }
  state->body->append(data, n);
  return n;
}

// libcurl calls this repeatedly during a transfer, and a result other than 0 aborts it; fetch_url
// then fails through its check of rc.
int watch_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* state = static_cast<fetch_state*>(user);
  return state->cancel != nullptr && state->cancel->load() ? 1 : 0;
}

bool starts_with_no_case(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != 0; ++i)
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  return true;
}

// Returns false so that a caller can record the reason and leave in one statement; error may be
// null.
bool fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return false;
}

}  // namespace

// libcurl's global set-up is not thread-safe; it runs once, under the guard of a local static.
bool fetch_ready() {
  // The outcome is kept for the life of the process, so a failed set-up is not tried again.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Empties body first and again on every later failure, so a partial download or an error page
// never reaches the caller. error is written only on failure.
bool fetch_url(const std::string& address, const fetch_options& options, std::string& body,
               std::string* error) {
  body.clear();
  // libcurl would guess a scheme for an address without one.
  if (!starts_with_no_case(address, "http://") && !starts_with_no_case(address, "https://"))
    return fail(error, "not an http or https address");
  if (address.find('\0') != std::string::npos) return fail(error, "malformed address");
  if (!fetch_ready()) return fail(error, "libcurl could not be initialised");
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail(error, "libcurl could not be initialised");

  fetch_state state{&body, std::max<std::int64_t>(options.max_bytes, 0), false, options.cancel};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Without this limit of its own, a redirect would be held only to libcurl's default list of
  // protocols.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // libcurl reads -1 as unlimited redirects, so negative values are raised to 0, which fails at
  // the first redirect.
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(std::max(options.max_redirects, 0)));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout_ms));
  // Time-outs by signal would reach other threads of the program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Stops early when the announced length is already too large. For libcurl 0 means no limit, and
  // collect_body alone then enforces it.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(state.max_bytes));
  if (!options.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_cancel);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  // Progress calls are off by default; without this line watch_cancel would never run and cancel
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Has to come before the clean-up, which destroys the handle. After redirects this is the status
  // of the last response.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  // Tested before rc, because a stop by collect_body reaches rc only as a general write error and
  // the real reason would be lost.
  if (state.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    body.clear();
    return fail(error, "the body is larger than allowed");
  }
  if (rc != CURLE_OK) {
    body.clear();
    return fail(error, curl_easy_strerror(rc));
  }
  // libcurl counts a 404 as a successful transfer, so the status is checked separately and the
  // page that came with it is dropped.
  if (status < 200 || status > 299) {
    body.clear();
    return fail(error, "HTTP status " + std::to_string(status));
  }
  return true;
}

}  // namespace vkr::platform

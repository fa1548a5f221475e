// TCP sockets over BSD sockets (with files sent by sendfile) and an HTTP client
// over libcurl, standing in for the platform's socket and Internet calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vkr::platform {

class outgoing_file;
class readiness_set;
class unnamed_file;

// IPv4 addresses in host byte order: 127.0.0.1 is 0x7f000001.
constexpr std::uint32_t loopback_address = 0x7f000001;

// One IPv4 stream socket, owned; the destructor closes it. Operations return 0
// or the error number, except where noted. No send ever raises SIGPIPE: a peer
// that is gone gives EPIPE instead.
class tcp_socket {
 public:
  tcp_socket() = default;
  ~tcp_socket();
  tcp_socket(tcp_socket&& other) noexcept;
  tcp_socket& operator=(tcp_socket&& other) noexcept;
  tcp_socket(const tcp_socket&) = delete;
  tcp_socket& operator=(const tcp_socket&) = delete;

  // Opens a new socket, closing the one held.
  int open();
  // Closing an invalid socket returns 0; the socket is invalid afterwards.
  int close();
  bool is_valid() const { return fd_ >= 0; }

  int set_non_blocking(bool on);
  // The result is ignored by callers; SO_REUSEADDR lets a restart rebind a
  // port whose old connections linger in TIME_WAIT.
  int set_reuse_address(bool on);
  // Binds to every interface, to 127.0.0.1 only, or to the address (a
  // client's source, say); port 0 picks a free one.
  int bind_any(int port);
  int bind_loopback(int port);
  int bind_address(std::uint32_t address, int port);
  // A connection to come leaves from the address; its port is chosen by the connect, so
  // that thousands of such binds cost no search for a free port each.
  int bind_source(std::uint32_t address);
  int listen(int backlog);
  // The accepted connection (blocking, whatever this socket is), or an invalid
  // socket when none is pending or accepting fails; with peer, the address it
  // came from.
  tcp_socket accept();
  tcp_socket accept(std::uint32_t& peer);
  // Connects to 127.0.0.1 (blocking).
  int connect_loopback(int port);
  // The local port after a bind, or -1.
  int local_port() const;

  // Bytes sent or received (0 when the peer closed), or the negated error
  // number; EAGAIN when a time-out or non-blocking mode ends the wait.
  std::int64_t send(const void* data, std::int64_t length);
  std::int64_t receive(void* buffer, std::int64_t size);
  // Sends all bytes; false when a send fails.
  bool send_all(const void* data, std::int64_t length);
  // Sends count bytes of the file from offset through sendfile, without
  // copying them through the program: bytes sent, or the negated error number.
  std::int64_t send_file(const outgoing_file& file, std::int64_t offset, std::int64_t count);
  // Waits at most ms milliseconds until a receive would not block; 1 ready,
  // 0 time-out, or the negated error number.
  int wait_readable(int ms);

  // How: 0 receive, 1 send, 2 both. The result is ignored by callers; another
  // thread's blocked receive or send on this socket returns at once.
  int shutdown(int how);
  // While corked, sends are held back until full segments can go out; uncorking
  // sends what is held at once. A header and the file after it then leave
  // together instead of the file waiting for the peer's delayed ACK.
  int set_cork(bool on);
  int set_receive_timeout(int ms);
  int set_send_timeout(int ms);
  // The receive buffer, and so the window the peer may fill; set before connecting.
  int set_receive_buffer(int bytes);
  // At most this many bytes wait in the socket unsent: a send takes no more,
  // and the socket is not writable, while they do. Bytes on their way to the
  // peer do not count, so a peer that reads does not notice; one that does not
  // read holds this much and no more.
  int set_unsent_limit(int bytes);
  // The close that follows resets the connection and drops what was not sent,
  // instead of the system going on sending it to a peer that does not read.
  int set_reset_on_close();

 private:
  friend class readiness_set;
  explicit tcp_socket(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// Sockets kept registered with the system, so that one thread waits on
// thousands of them and a wait costs what is ready, not what is watched;
// other threads can end a wait early.
class readiness_set {
 public:
  // What a socket is watched for. An error or a hang-up is reported whatever
  // is asked, even none.
  enum interest : unsigned { none = 0, readable = 1, writable = 2 };
  struct event {
    std::uint64_t token;  // as given when the socket was added
    bool readable;        // a receive would not block (bytes, the peer's close)
    bool writable;        // a send would not block
    bool failed;          // an error, or closed in both directions
  };

  readiness_set();
  ~readiness_set();
  readiness_set(const readiness_set&) = delete;
  readiness_set& operator=(const readiness_set&) = delete;
  // False when the system refused the set: every call then fails.
  bool is_open() const { return set_fd_ >= 0 && wake_fd_ >= 0; }

  // The socket must stay open while it is in the set. 0 or the error number.
  int add(const tcp_socket& socket, std::uint64_t token, unsigned what);
  int change(const tcp_socket& socket, std::uint64_t token, unsigned what);
  int remove(const tcp_socket& socket);

  // Any thread: ends the current wait, or the next one when none runs.
  void wake();
  // Waits at most ms milliseconds (negative: without limit) for at most
  // max_events (up to 1024) sockets to become ready or for a wake. ready gets the events.
  // Their number (0 after a time-out or a wake), or the negated error number.
  int wait(int ms, std::vector<event>& ready, int max_events = 256);
  // The system's id of the thread that last waited, for its CPU time; 0 before.
  long waiting_thread() const { return waiter_.load(); }

 private:
  int set_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<long> waiter_{0};
};

// A regular file opened for sending. A final symbolic link is not followed,
// opening does not wait on a FIFO or device, and anything but a regular file
// is refused (ELOOP, EISDIR or EINVAL) before a byte is read.
class outgoing_file {
 public:
  outgoing_file() = default;
  ~outgoing_file();
  outgoing_file(const outgoing_file&) = delete;
  outgoing_file& operator=(const outgoing_file&) = delete;

  // 0 or the error number of the open; a size that cannot be read is
  // reported apart, as size() < 0 with the file open.
  int open(const std::string& path);
  // The written file, read through a descriptor of its own.
  int open(const unnamed_file& file);
  bool is_open() const { return fd_ >= 0; }
  // The size in bytes (64 bits), or -1 when it could not be read.
  std::int64_t size() const { return size_; }
  void close();

 private:
  friend class tcp_socket;
  int fd_ = -1;
  std::int64_t size_ = -1;
};

// Raises the number of descriptors the process may hold to the most the
// system allows it, so that many connections fit; the number now allowed,
// or -1 when it cannot be read. Children still start with the number the
// process had before (platform/child_start.h).
long raise_descriptor_limit();

// The absolute path with every symbolic link, "." and ".." resolved; the
// path must exist. 0 or the error number.
int real_path(const std::string& path, std::string& resolved);

// What an HTTP GET may do. Only http and https are spoken, redirects included.
struct fetch_options {
  std::string user_agent;
  int connect_timeout_ms = 10000;
  int total_timeout_ms = 30000;
  // A body that grows past this fails the fetch.
  std::int64_t max_bytes = std::int64_t{1} << 20;
  int max_redirects = 3;
  // When set, a fetch in progress ends (as a failure) soon after it turns true.
  const std::atomic<bool>* cancel = nullptr;
};

// Sets up the client's libraries, as the first fetch otherwise does. Their
// clean-up runs at exit, so an owner of a fetching thread that stops it in a
// static destructor calls this before that static is made.
bool fetch_ready();

// The body of a GET of the address with a 2xx status; false on any failure,
// whose reason goes to error.
bool fetch_url(const std::string& address, const fetch_options& options, std::string& body,
               std::string* error = nullptr);

}  // namespace vkr::platform

// Single-instance forwarding over a Unix domain socket, standing in for finding the
// running player's window and sending it the command line as a message.
//
// A sender writes "VKR1", the line's length as a little-endian uint32 and the line's
// bytes; the receiver answers one byte: 'D' processed, 'Q' queued (processed later),
// 'L' longer than it takes. Anything else closes the connection without an answer.
#include "platform/instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/percent_encoding.h"

namespace vkr::platform {
namespace {

using steady = std::chrono::steady_clock;

constexpr char magic[4] = {'V', 'K', 'R', '1'};
constexpr std::size_t header_size = 8;
constexpr const char* socket_name = "player.socket";
// Held only while a start binds, replaces or removes the socket, so that a stale socket is
// never removed after another start has bound a fresh one.
constexpr const char* lock_name = "player.lock";
constexpr std::uint32_t lock_wait_ms = 3000;
constexpr char answer_done = 'D', answer_queued = 'Q', answer_too_long = 'L';

std::string error_text(int error) { return std::strerror(error); }

std::string with_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The folder exists (made when missing), is no symbolic link, belongs to the user and
// grants nothing to the group or others.
bool private_folder(const std::string& path, uid_t user, bool create, std::string& why) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "\"" + path + "\" cannot be made: " + error_text(errno);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = "\"" + path + "\" " + (errno == ELOOP ? "is a symbolic link" : error_text(errno));
    return false;
  }
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!read || !S_ISDIR(st.st_mode)) {
    why = "\"" + path + "\" is not a folder";
  } else if (st.st_uid != user) {
    why = "\"" + path + "\" belongs to another user";
  } else if ((st.st_mode & 077) != 0) {
    why = "\"" + path + "\" can be entered by other users";
  } else {
    return true;
  }
  return false;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int new_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

uid_t peer_user(int fd, bool& known) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
  return credentials.uid;
}

int remaining_ms(steady::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// flock on the folder's lock file, waited for at most lock_wait_ms.
class folder_lock {
 public:
  explicit folder_lock(const std::string& folder) {
    fd_ = ::open((folder + lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    const auto deadline = steady::now() + std::chrono::milliseconds(lock_wait_ms);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || steady::now() >= deadline) {
        close_fd(fd_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~folder_lock() { close_fd(fd_); }  // closing releases the lock
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class probe { alive, stale, gone, error };

// What answers on a socket path that could not be bound.
probe probe_socket(const sockaddr_un& address) {
  int fd = new_socket();
  if (fd < 0) return probe::error;
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = r == 0 ? 0 : errno;
  close_fd(fd);
  // A full backlog (EAGAIN) still means that a player listens.
  if (r == 0 || error == EAGAIN || error == EINPROGRESS) return probe::alive;
  if (error == ECONNREFUSED) return probe::stale;
  if (error == ENOENT) return probe::gone;
  return probe::error;
}

// One folder per X display inside the user's: a second start reaches the player on the
// display it was started on, not one the user does not see. The name keeps the display's
// ASCII letters, digits and ":._-" and writes any other byte as %XX, so that no value
// names another path.
std::string display_folder_name(const folder_environment& env) {
  if (!env.variable) return {};
  const auto display = env.variable("DISPLAY");
  if (!display || display->empty()) return {};
  return "display" + percent_encode(*display, [](unsigned char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ':' || c == '.' || c == '-' || c == '_';
         });
}

// The user's folder, then the display's inside it, each made private when missing.
bool private_folders(const std::string& user_folder, const std::string& display_name, uid_t user,
                     std::string& folder, std::string& why) {
  if (!private_folder(user_folder, user, true, why)) return false;
  std::string path = user_folder + "/";
  if (!display_name.empty()) {
    if (!private_folder(path + display_name, user, true, why)) return false;
    path += display_name + "/";
  }
  folder = path;
  return true;
}

}  // namespace

bool instance_folder(std::string& folder, std::string& why) {
  return instance_folder(folder, why, process_folder_environment());
}

bool instance_folder(std::string& folder, std::string& why, const folder_environment& env) {
  const uid_t user = ::geteuid();
  const std::string display_name = display_folder_name(env);
  std::string runtime_why;
  if (env.variable)
    if (auto runtime = env.variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
      if ((*runtime)[0] != '/') {
        runtime_why = "$XDG_RUNTIME_DIR is not absolute";
      } else {
        const std::string base = with_slash(*runtime);
        if (private_folder(base, user, false, runtime_why) &&
            private_folders(base + "velkaro", display_name, user, folder, runtime_why))
          return true;
      }
    }
  const std::string fallback = "/tmp/velkaro-" + std::to_string(user);
  if (!private_folders(fallback, display_name, user, folder, why)) {
    if (!runtime_why.empty()) why = runtime_why + "; " + why;
    return false;
  }
  return true;
}

// ---- sender

forward_result forward_command_line(const std::string& folder, const std::string& line,
                                    std::uint32_t timeout_ms) {
  const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  if (line.size() > 0xffffffffu) return forward_result::refused;
  sockaddr_un address;
  if (!fill_address(with_slash(folder) + socket_name, address)) return forward_result::no_player;
  int fd = new_socket();
  if (fd < 0) return forward_result::failed;
  struct closer {
    int& fd;
    ~closer() { close_fd(fd); }
  } close_at_end{fd};

  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == ENOENT || errno == ECONNREFUSED) return forward_result::no_player;
    // A full backlog: the player is busy accepting; try again shortly.
    if ((errno != EAGAIN && errno != EINTR) || steady::now() >= deadline)
      return forward_result::failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool known = false;
  if (peer_user(fd, known) != ::geteuid() || !known) return forward_result::failed;

  std::string message(magic, sizeof magic);
  for (int i = 0; i < 4; ++i) message.push_back(static_cast<char>((line.size() >> (8 * i)) & 0xff));
  message += line;
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n =
        ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;  // a receiver that refused may have answered
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return forward_result::failed;
  }
  for (;;) {
    char answer = 0;
    const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) {
      if (answer == answer_done || answer == answer_queued) return forward_result::delivered;
      if (answer == answer_too_long) return forward_result::refused;
      return forward_result::failed;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return forward_result::failed;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return forward_result::failed;
  }
}

// ---- receiver

struct instance_server::state {
  std::string folder;
  std::string socket_path;
  std::function<void()> notify;
  instance_limits limits;
  uid_t allowed_user;

  bool claimed = false;
  claim_result result = claim_result::unavailable;
  std::string why;
  int listen_fd = -1;
  int wake_fd = -1;
  // The socket file this object bound, so that only it is ever removed.
  dev_t socket_device = 0;
  ino_t socket_inode = 0;
  std::thread thread;

  struct connection {
    std::uint64_t id = 0;
    int fd = -1;
    std::string data;
    steady::time_point deadline;
    bool waiting = false;  // the line is queued and the sender waits for the answer
  };
  // Guards everything below. The receiving thread reads only connections that are not
  // waiting; the UI thread touches only waiting ones.
  std::mutex mutex;
  bool stop = false;
  std::vector<connection> connections;
  struct queued {
    std::uint64_t id = 0;  // of the connection
    std::string line;
    bool urgent = false;
  };
  std::deque<queued> queue;
  std::function<bool(const std::string&)> urgent;
  std::uint64_t next_id = 1;

  void wake_thread() {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  // Answers and closes a connection; the caller holds the mutex.
  static void answer(connection& c, char code) {
    [[maybe_unused]] const ssize_t n = ::send(c.fd, &code, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close_fd(c.fd);
  }

  // Answers the sender of a line that was taken, when it still waits; true when it did.
  bool answer_taken(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    bool answered = false;
    for (connection& c : connections)
      if (c.id == id && c.waiting && c.fd >= 0) {
        answer(c, answer_done);
        answered = true;
      }
    erase_closed();
    return answered;
  }

  void erase_closed() {
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const connection& c) { return c.fd < 0; }),
                      connections.end());
  }

  // The caller holds the mutex.
  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      bool known = false;
      const uid_t user = peer_user(fd, known);
      if (!known || user != allowed_user ||
          static_cast<int>(connections.size()) >= limits.max_connections) {
        close_fd(fd);
        continue;
      }
      connection c;
      c.id = next_id++;
      c.fd = fd;
      c.deadline = steady::now() + std::chrono::milliseconds(limits.read_timeout_ms);
      connections.push_back(std::move(c));
    }
  }

  // Reads what the sender has sent so far; true when its line is now queued. The caller
  // holds the mutex.
  bool read_from(connection& c) {
    for (;;) {
      std::size_t wanted = header_size;
      if (c.data.size() >= header_size) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
          length |= std::uint32_t(static_cast<unsigned char>(c.data[4 + i])) << (8 * i);
        if (std::memcmp(c.data.data(), magic, sizeof magic) != 0) {
          close_fd(c.fd);
          return false;
        }
        if (length > limits.max_line_bytes) {
          answer(c, answer_too_long);
          return false;
        }
        wanted = header_size + length;
        if (c.data.size() == wanted) {
          std::string line = c.data.substr(header_size);
          const bool at_once = urgent && urgent(line);
          queue.push_back({c.id, std::move(line), at_once});
          c.data.clear();
          c.data.shrink_to_fit();
          c.waiting = true;
          c.deadline = steady::now() + std::chrono::milliseconds(limits.answer_timeout_ms);
          return true;
        }
      }
      // Never more than the record: nothing is read past it.
      char buffer[65536];
      const std::size_t count = std::min(sizeof buffer, wanted - c.data.size());
      const ssize_t n = ::recv(c.fd, buffer, count, MSG_DONTWAIT);
      if (n > 0) {
        c.data.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return false;
      close_fd(c.fd);  // the end of the data, or an error, before the line was whole
      return false;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
      int timeout = -1;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop) return;
        const auto now = steady::now();
        for (connection& c : connections) {
          if (now < c.deadline) continue;
          // A slow sender is dropped; a line not yet processed is answered as queued.
          if (c.waiting)
            answer(c, answer_queued);
          else
            close_fd(c.fd);
        }
        erase_closed();
        fds.assign(1, pollfd{wake_fd, POLLIN, 0});
        ids.assign(1, 0);
        if (static_cast<int>(connections.size()) < limits.max_connections) {
          fds.push_back(pollfd{listen_fd, POLLIN, 0});
          ids.push_back(0);
        }
        for (const connection& c : connections) {
          const int left = remaining_ms(c.deadline) + 1;
          timeout = timeout < 0 ? left : std::min(timeout, left);
          if (c.waiting) continue;
          fds.push_back(pollfd{c.fd, POLLIN, 0});
          ids.push_back(c.id);
        }
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      bool queued = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop) return;
        if (fds[0].revents != 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
          if (fds[i].revents == 0) continue;
          if (ids[i] == 0) {
            accept_all();
            continue;
          }
          for (connection& c : connections)
            if (c.id == ids[i] && c.fd >= 0 && !c.waiting) queued |= read_from(c);
        }
        erase_closed();
      }
      if (queued && notify) notify();
    }
  }

  void thread_main() {
    try {
      run();
    } catch (...) {
      // The receiver stops; the next start finds a socket without a listener and binds
      // it anew once this player has gone.
    }
  }
};

instance_server::instance_server(std::string folder, std::function<void()> notify,
                                 instance_limits limits, uid_t allowed_user)
    : state_(std::make_unique<state>()) {
  state_->folder = with_slash(std::move(folder));
  state_->socket_path = state_->folder + socket_name;
  state_->notify = std::move(notify);
  state_->limits = limits;
  state_->allowed_user = allowed_user;
}

instance_server::~instance_server() {
  state& s = *state_;
  if (s.thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.stop = true;
    }
    s.wake_thread();
    s.thread.join();
  }
  // Waiting senders see the connection close without an answer: their line is lost.
  for (state::connection& c : s.connections) close_fd(c.fd);
  s.connections.clear();
  if (s.listen_fd >= 0) {
    close_fd(s.listen_fd);
    folder_lock lock(s.folder);
    struct stat st {};
    if (lock && ::lstat(s.socket_path.c_str(), &st) == 0 && st.st_dev == s.socket_device &&
        st.st_ino == s.socket_inode)
      ::unlink(s.socket_path.c_str());
  }
  close_fd(s.wake_fd);
}

const std::string& instance_server::why() const { return state_->why; }
bool instance_server::listening() const { return state_->listen_fd >= 0; }
const std::string& instance_server::socket_path() const { return state_->socket_path; }

instance_server::claim_result instance_server::claim() {
  state& s = *state_;
  if (s.claimed) return s.result;
  s.claimed = true;
  const auto unavailable = [&](std::string why) {
    s.why = std::move(why);
    return s.result = claim_result::unavailable;
  };
  sockaddr_un address;
  if (!fill_address(s.socket_path, address))
    return unavailable("\"" + s.socket_path + "\" is too long for a socket");
  folder_lock lock(s.folder);
  if (!lock) return unavailable("the lock in \"" + s.folder + "\" cannot be taken");

  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = new_socket();
    if (fd < 0) return unavailable("no socket: " + error_text(errno));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      struct stat st {};
      if (::listen(fd, 16) != 0 || ::lstat(s.socket_path.c_str(), &st) != 0) {
        const int error = errno;
        close_fd(fd);
        ::unlink(s.socket_path.c_str());
        return unavailable("\"" + s.socket_path + "\": " + error_text(error));
      }
      s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (s.wake_fd < 0) {
        close_fd(fd);
        ::unlink(s.socket_path.c_str());
        return unavailable("no event: " + error_text(errno));
      }
      s.listen_fd = fd;
      s.socket_device = st.st_dev;
      s.socket_inode = st.st_ino;
      s.thread = std::thread([&s] { s.thread_main(); });
      return s.result = claim_result::first;
    }
    const int error = errno;
    close_fd(fd);
    if (error != EADDRINUSE) return unavailable("\"" + s.socket_path + "\": " + error_text(error));
    switch (probe_socket(address)) {
      case probe::alive:
        return s.result = claim_result::running;
      case probe::stale:
        // The socket of a player that died: nobody listens, and the lock keeps other
        // starts from binding meanwhile.
        ::unlink(s.socket_path.c_str());
        break;
      case probe::gone:
        break;
      case probe::error:
        return unavailable("\"" + s.socket_path + "\" answers with an error");
    }
  }
  return unavailable("\"" + s.socket_path + "\" stays in use");
}

int instance_server::poll(const std::function<void(const std::string& line)>& process) {
  state& s = *state_;
  int processed = 0;
  // One line at a time: processing may run a nested loop whose ticks poll again.
  for (;;) {
    state::queued item;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.queue.empty()) break;
      item = std::move(s.queue.front());
      s.queue.pop_front();
    }
    process(item.line);
    ++processed;
    if (s.answer_taken(item.id)) s.wake_thread();  // a full receiver listens again
  }
  return processed;
}

void instance_server::set_urgent(std::function<bool(const std::string& line)> test) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->urgent = std::move(test);
}

bool instance_server::urgent_waiting() const {
  state& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::any_of(s.queue.begin(), s.queue.end(),
                     [](const state::queued& q) { return q.urgent; });
}

}  // namespace vkr::platform

// A resident parent: our own program started once, its libraries loaded and linked, that
// forks a child on each request and goes back to waiting. Each child is made a child of
// ours, not of the resident's, so that we reap, kill and watch it as one we started; it gets
// the descriptors we hand over and our standard error, and runs the program's entry on the
// arguments we send, without an exec and so without the loader's work.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vkr::platform {

// What a child of a resident parent gets: its argument vector (argv[0] included), its
// standard input and output, descriptors on 3, 4, ... in this order (at most 8), and entries
// set in its environment ("NAME=value").
struct fork_request {
  std::vector<std::string> argv;
  int input = -1;
  int output = -1;
  std::vector<int> extra;
  std::vector<std::string> environment;
};

// Our side of a resident parent. Safe to share between threads: requests go one at a time.
class fork_server {
 public:
  // From its start until it serves: loading the movie reader took up to 3.6 s on a busy
  // machine.
  static constexpr std::uint32_t ready_within_ms = 10000;
  // While it loads, it may not stand still (neither run nor wait on the disk) this long.
  static constexpr std::uint32_t stuck_after_ms = 2000;
  // A request's answer once it serves: a fork takes about a millisecond.
  static constexpr std::uint32_t answer_within_ms = 2000;

  // Whether this build can fork without an exec: not under ThreadSanitizer, whose runtime
  // keeps threads of its own.
  static bool available();

  fork_server() = default;
  // Closes the control socket, which ends the server, and reaps it (killing it after two
  // seconds).
  ~fork_server();
  fork_server(const fork_server&) = delete;
  fork_server& operator=(const fork_server&) = delete;

  // Starts program without arguments, its control socket on descriptor 3 named by the
  // variable in its environment ("NAME=3"), the null device as its standard input and
  // output, and our standard error. What a child would take afresh from this process at its
  // start, the environment and the working folder, is the server's from now on: a request
  // made after either has changed is refused. 0, or the error number of the failed step
  // (the server has then failed; ENOSYS where the build cannot fork soundly).
  // With spare_heap_bytes, the server keeps a spare: a child forked ahead, that has its heap
  // filled with that many bytes and waits. The next request goes to it, and another is made
  // once that child's first work is done (first_work_done): a child's first work then meets
  // memory that costs no page fault, and no other fill beside it.
  int start(const std::string& program, const char* variable, std::size_t spare_heap_bytes = 0);
  pid_t id() const;
  // It has told that it serves; never waits.
  bool ready();
  // The child last made has done its first work: the next spare, with that heap, is made
  // now, not beside it (without this word, half a second after the child). Never waits: the
  // word is left out while a request is under way.
  void first_work_done(std::size_t spare_heap_bytes);
  // The spare that waits, a child of ours; -1 for none. Never waits.
  pid_t spare();
  // It failed: it ended, answered out of turn, or did not answer in time. A failed server
  // is killed and reaped, and takes no more requests. This and id() never wait.
  bool failed() const;

  // A child of ours made by the server, given its descriptors (which stay ours to close).
  // Waits for the server to serve at most until ready_within_ms after its start (and
  // stuck_after_ms while it stands still), and for the answer at most answer_within_ms, asking stop
  // at every step (100 ms); a stop fails the server. 0 and the child's id, or an error number:
  // E2BIG for a request too large to send, ESTALE once the environment or the working folder has
  // changed, ECANCELED after a stop, ECHILD when the server has failed (now or before), and the
  // server's error when it could not fork.
  int fork_child(const fork_request& request, const std::function<bool()>& stop, pid_t& child);

 private:
  // With m_ held.
  int fail(int error);
  void drop_spare();  // kills and reaps the spare that waits
  void tell_spare_heap(std::size_t bytes);
  std::uint32_t spare_mib() const;
  bool same_surroundings() const;
  // Reads one message of the server, waiting until the deadline: true with its kind and
  // value; false at its end, a fault, a stop or the deadline (error tells which).
  bool receive(std::uint64_t deadline_ms, const std::function<bool()>& stop, std::int32_t& kind,
               std::int32_t& value, int& error);

  mutable std::mutex m_;
  int socket_ = -1;
  // Read without m_, so that asking after a server never waits for a request under way.
  std::atomic<pid_t> pid_{-1};
  bool ready_ = false;
  std::atomic<bool> failed_{false};
  pid_t spare_ = -1;                        // a child of ours that no request has taken yet
  std::atomic<std::size_t> spare_heap_{0};  // sent with every request
  std::uint64_t started_ms_ = 0;
  std::vector<std::string> environment_;  // ours when it started, in order
  std::string folder_;                    // our working folder when it started
};

// The resident's side.
// The control socket that the variable names (fork_server::start), taken over and the
// variable removed from the environment; -1 when it names none. Call before any thread is
// started.
int fork_server_socket(const char* variable);
// Serves the requests on the control socket until it closes. Each child runs entry on its
// arguments and ends with what it returns. Returns 0 once the socket has closed, 1 at once
// when this process cannot fork soundly: it must be single-threaded, with the C library's
// thread block where the kernel was told it is. before_spare, if any, runs in the server
// before each spare is made.
int serve_forks(int socket, const std::function<int(int argc, char** argv)>& entry,
                const std::function<void()>& before_spare = {});

}  // namespace vkr::platform

// Child processes spoken to over pipes on their standard input and output, the
// process's own standard streams as pipe ends, and the program's own folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vkr::platform {

class fork_server;

// The folder that holds the running program's file, with a trailing "/"; empty
// when it cannot be found.
std::string program_folder();

// The largest pipe an unprivileged process may ask for (/proc/sys/fs/pipe-max-size;
// Linux's default, 1 MiB, where it cannot be read), read once.
std::int64_t pipe_size_limit();
// Asks the pipe of the descriptor for that limit (at most 4 MiB), or the most below it that
// the system grants, halving down to 64 KiB; otherwise it keeps its size. Returns its size
// in bytes then, 0 when it is no pipe.
std::int64_t enlarge_pipe(int fd);

// A write to a pipe whose reader is gone then fails with EPIPE instead of
// killing the process. Call once at start-up, before any thread is started.
void ignore_broken_pipes();

// One end of a pipe. Owned ends are closed by the destructor; the standard
// streams are not. Every call is retried when a signal interrupts it.
class pipe_end {
 public:
  pipe_end() = default;
  ~pipe_end();
  pipe_end(pipe_end&& other) noexcept;
  pipe_end& operator=(pipe_end&& other) noexcept;
  pipe_end(const pipe_end&) = delete;
  pipe_end& operator=(const pipe_end&) = delete;

  static pipe_end standard_input();
  static pipe_end standard_output();
  // The pipe of reports that the variable names (child_options::report_variable), taken
  // over by this process, its writes made never to block, and the variable removed from
  // the environment. Not open when the variable is missing or names no pipe. Call before
  // any thread is started.
  static pipe_end reports_from_environment(const char* variable);

  bool is_open() const { return fd_ >= 0; }
  // One read or write call: the bytes moved (a read returns fewer than asked
  // when the pipe holds fewer, 0 at the end), or the negated error number. 0 for
  // a count of 0, without a system call.
  std::int64_t read_some(void* buffer, std::int64_t count);
  std::int64_t write_some(const void* data, std::int64_t count);
  // Loops until count bytes have moved; returns how many did (fewer when the
  // data ends or a call fails).
  std::int64_t read_all(void* buffer, std::int64_t count);
  bool write_all(const void* data, std::int64_t count);
  // write_all for bytes that the caller leaves unchanged until the reader has
  // taken them: a pipe then refers to their pages instead of copying them. Any
  // other end gets them copied.
  bool write_all_unchanged(const void* data, std::int64_t count);
  // Waits until a read would not block (data is there, or the writer is gone and the
  // read gives the end): ready; timed_out once ms milliseconds have passed, never
  // sooner; closed when this end is not open.
  enum class wait_result { ready, timed_out, closed };
  wait_result wait_readable(std::uint32_t ms);
  void close();

 private:
  pipe_end(int fd, bool owned) : fd_(fd), owned_(owned) {}
  friend class child_process;

  int fd_ = -1;
  bool owned_ = false;
  std::int64_t read_share_ = 0;  // the most one read takes; 0 until asked
};

// What the system shows of a process's work: enough to tell one that works, or
// waits on a device, from one that is stuck or stopped.
struct process_progress {
  bool exists = false;  // false: gone, or not ours to see
  // Of its main thread: 'R' running, 'S' sleeping, 'D' waiting on a device, 'T' or
  // 't' stopped, 'Z' ended but not yet reaped.
  char state = 0;
  bool device_wait = false;      // one of its threads is in state D
  bool running = false;          // one of its threads runs or waits for a processor (R)
  std::uint64_t cpu_ticks = 0;   // user and system time of all its threads
  std::uint64_t bytes_read = 0;  // by all its threads, from files, pipes and sockets
  bool stopped() const { return state == 'T' || state == 't'; }
  bool ended() const { return !exists || state == 'Z' || state == 'X'; }
  // Of all its threads, in milliseconds.
  std::uint64_t cpu_ms() const;
};
// Without threads, only the main thread's state and the processor time are read, which
// is quicker.
process_progress read_process_progress(pid_t id, bool threads = true);

// How a child is started besides its program and arguments.
struct child_options {
  // When set, the child also gets a pipe of reports on descriptor 3, which this variable
  // names in its environment ("NAME=3"): what it writes there, the parent reads through
  // reports() beside its output. The child's writes to it never block; a full pipe drops
  // them.
  const char* report_variable = nullptr;
  // When set, a resident parent of the same program forks the child (platform/fork_server),
  // which then runs without an exec; where the server fails, the child starts as without it.
  fork_server* server = nullptr;
  // Asked while the server is awaited; true ends the wait.
  std::function<bool()> stop;
};

// What a wait on a child saw; more than one may be true.
struct child_events {
  bool output = false;   // its output can be read: bytes, or the end of the output
  bool reports = false;  // it wrote reports
  bool ended = false;    // it has ended and is reaped; its status is known
};

// A started program whose standard input and output are pipes held here; its
// standard error is this process's. The destructor closes both pipe ends and,
// when the child was started and not yet reaped, waits up to two seconds for it
// to end and then kills it, so that no zombie is left; a stopped child, which
// could not end, is killed at once. Its end is watched through a pidfd where the
// system has them, otherwise by asking for its status.
class child_process {
 public:
  child_process() = default;
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Runs program (a path; no search, no shell) with the arguments as its
  // argument vector after argv[0] = program. Returns 0, or the error number of
  // the failed step (a missing program gives ENOENT), leaving nothing open.
  int start(const std::string& program, const std::vector<std::string>& arguments,
            const child_options& options = {});
  bool started() const { return pid_ > 0; }
  pid_t id() const { return pid_; }

  // The write end on the child's standard input and the read end on its
  // standard output.
  pipe_end& input() { return input_; }
  pipe_end& output() { return output_; }
  // The read end of its reports (child_options::report_variable); reads never block.
  pipe_end& reports() { return reports_; }
  // Reads every report waiting and returns how many bytes they were, without waiting.
  std::int64_t take_reports();

  // Waits up to ms milliseconds, never less unless something came: for its output
  // (when watch_output), its reports, or its end, which is then reaped.
  child_events wait_events(std::uint32_t ms, bool watch_output);
  // Waits at most ms milliseconds for the child to end and reaps it. Returns
  // true once it has ended; status() then holds its exit code, or minus the
  // number of the signal that ended it.
  bool wait_for(std::uint32_t ms);
  // It has ended and has been reaped, without waiting.
  bool ended() { return wait_for(0); }
  int status() const { return status_; }
  // Ends the child with SIGKILL and reaps it.
  void kill();
  // The child's work so far; nothing once it has been reaped.
  process_progress progress(bool threads = true) const;

 private:
  // Reaps the child if it has ended; true once it is reaped.
  bool reap_if_ended();
  void close_end_watch();

  pipe_end input_;
  pipe_end output_;
  pipe_end reports_;
  pid_t pid_ = -1;
  int end_watch_ = -1;  // a pidfd of the child, readable once it has ended; -1 without
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace vkr::platform

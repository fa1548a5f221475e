// The player's side of one movie reader process: starts the program on one
// movie, keeps the movie's facts, and asks it for frames and for the sound,
// one whole exchange at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_context.h"
#include "foundation/image.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "sources/movie_protocol.h"
#include "sources/reader_run.h"

class qt_context {
 public:
  // The movie reader's file, looked for in the folder of the player's own program.
  static constexpr const char* program_name = "movhost";
  // Errors of open besides the system's error numbers.
  static constexpr std::int32_t no_program_folder = -101;
  static constexpr std::int32_t movie_not_opened = -102;

  // What the waits watch besides the reader. quitting is asked at every step of a
  // wait (at least every 100 ms); once it is true, the reader is stopped and the
  // request fails at once. It defaults to the quit signals (platform/quit_signals).
  struct watch_options {
    std::function<bool()> quitting;
  };

  // How the readers start: each by an exec of its own, or forked by a resident parent of the
  // program (platform/fork_server), which loads and links the program once. The parent is
  // started on a thread of its own after a forked reader's context has its first picture,
  // and forks every reader of the program from then on, replacements included; a reader
  // asked for while it still loads waits for it. It keeps a spare reader forked ahead, whose
  // heap holds the fresh memory that the open and first frame of the largest movie with a
  // picture so far took (spare_heap_bytes), so that the next reader's first frame meets no
  // page fault; the next request takes it. Where it is missing, has failed, or serves a
  // player whose environment or working folder has changed since, the reader starts by its
  // own exec, and the next context's first picture may start a new parent (most_parents in
  // a run).
  enum class reader_start { exec, forked };
  static constexpr int most_parents = 3;

  // Starts the movie reader on the movie (a UTF-8 path, passed as the one
  // argument, unchanged) and asks for the movie's facts. Empty on failure, with
  // error: no_program_folder; the error number of a pipe or of the start that
  // failed (ENOENT when the program is missing), nothing being left open;
  // movie_not_opened when the information exchange fails or tells that the
  // movie did not open (a child that answered is told to quit; one that is
  // stuck, ended or sent a reply it cannot hold is killed). 0 on success.
  // Ignores SIGPIPE process-wide: a child that dies must not end the player. Its readers
  // are forked.
  static std::shared_ptr<qt_context> open(const std::string& path, std::int32_t& error);
  // The same with the movie reader's program given by its path.
  static std::shared_ptr<qt_context> open_program(const std::string& program,
                                                  const std::string& path, std::int32_t& error,
                                                  watch_options options = {},
                                                  reader_start start = reader_start::exec);

  // The resident parent of a program's readers: its process id once it has been started
  // (-1 before, or once it has failed), and whether it serves. For the benchmark and tests.
  struct reader_parent_state {
    int id = -1;
    bool ready = false;
  };
  static reader_parent_state reader_parent(const std::string& program);
  // The heap of the spare readers after a movie of that many pixels.
  static std::size_t spare_heap_bytes(std::int64_t pixels);

  // Stops a replacement that is starting, sends quit when a working child was
  // started, closes the pipes and reaps the child (killing it when it is stopped
  // or has not ended after a grace period).
  ~qt_context();
  qt_context(const qt_context&) = delete;
  qt_context& operator=(const qt_context&) = delete;

  std::int32_t width() const { return facts_.width; }
  std::int32_t height() const { return facts_.height; }
  std::int32_t duration() const { return facts_.duration; }
  std::int32_t time_scale() const { return facts_.time_scale; }
  double frame_rate() const { return facts_.frame_rate; }
  std::int32_t codec_type() const { return facts_.codec; }
  // The running child's process id, for diagnostics.
  int process_id() const { return pid_.load(std::memory_order_relaxed); }
  // A replacement is being started: requests fail at once until it is ready.
  bool starting() const;

  // A reader that owes a reply works while it finishes pictures (it reports each
  // on a pipe of its own) or sends the reply's bytes; anything else it does is
  // no progress. Stuck is a reader that, without progress,
  //  - neither runs nor waits for a processor for stuck_after_ms (it sleeps, waits
  //    on a device or is stopped; a wait on a device counts as work only while it
  //    starts, when it loads its program),
  //  - or runs for more processor time than its budget: frame_cpu_ms for a frame
  //    of the movie's size, start_cpu_ms for its start and the facts, least_cpu_ms
  //    for the sound's replies, which decode no picture,
  //  - or, once its reply has begun, sends less than slow_reply_bytes in any
  //    slow_reply_ms (a reply is made whole before it is sent, so it comes at the
  //    pipe's speed).
  // No exchange takes longer than longest_reply_ms. Times count only while this
  // process runs. Every wait watches the quit (watch_options): a quit stops the
  // reader and fails the request within a step. A stuck reader, one that ended by
  // itself or sent a reply it cannot hold, is replaced most_restarts times at most,
  // each replacement started and asked for its facts on a thread of its own (they
  // must be those of the first child); requests fail at once meanwhile. A frame
  // whose request stalled or ended a reader is never asked for again: it fails at
  // once.
  static constexpr std::uint32_t stuck_after_ms = 2000;
  static constexpr std::uint32_t slow_reply_ms = 2000;
  static constexpr std::int64_t slow_reply_bytes = 64 * 1024;
  static constexpr std::uint32_t longest_reply_ms = 120000;
  static constexpr int most_restarts = 3;
  // Ten times the most processor time the reader was seen to take between two
  // finished pictures (82 ns a pixel: ProRes 422 HQ in HD, whose frame threads fill
  // before the first picture comes), and to start and tell the facts (180 ms), on the
  // benchmark's movies (H.264, ProRes and Motion JPEG up to 5120 x 5120, a far seek
  // in a long-GOP UHD H.264; bench_movie_reader), quiet and under load; and never less
  // than least_cpu_ms, far above any small picture's and steps of the processor clock.
  static constexpr std::uint64_t least_cpu_ms = 250;
  static constexpr double frame_cpu_ns_per_pixel = 820.0;
  static constexpr std::uint64_t start_cpu_ms = 2000;
  static std::uint64_t frame_cpu_ms(std::int32_t width, std::int32_t height);

  // The picture at a movie time. The image is replaced by the reply's when the
  // reply arrives whole; the result is the reply's ok. False when the exchange
  // fails: a failed write, a short or oversized reply, a malformed body, a
  // stuck or ended child, a quit, a replacement that is still starting or that
  // cannot start, a frame that failed so before, a preload worker's request outside
  // the viewer's run while the viewer plays (reader_run). Only an allocation failure throws.
  // The reply is read straight into planes this client owns alone, which are
  // then exchanged with the image's: the image's old planes take the next
  // reply, so that frames are not read into fresh pages each time.
  bool read_frame(std::int32_t time, img::image& image);
  // Whether a preload worker's request for the movie time would be served now (alone: made
  // for that frame alone; reader_run::serves_alone). When not, run_last is the movie time of
  // the viewer's run's last frame: the frame after it is the one a worker reads in its place.
  bool serves_preload(std::int32_t time, bool alone, std::int32_t& run_last);
  static bool read_frame_at(std::shared_ptr<qt_context> self, std::int32_t time, img::image& image);

  // Starts the movie's sound: a zero-filled buffer of the announced size and
  // format whose loader polls the child every 100 ms and appends what arrives.
  // Empty when the movie has no sound or anything fails.
  static wave_context_ptr start_audio(const std::shared_ptr<qt_context>& self);
  static wave_context_ptr open_audio(std::shared_ptr<qt_context> self) { return start_audio(self); }

  // What the watch saw of the readers so far, for the benchmark that sets the
  // budgets: the most processor time between two finished pictures (or from the
  // request to the first, or from the last to the reply) of a frame request, and
  // the most processor time a reader took to start and tell the facts.
  struct watch_figures {
    std::uint64_t most_frame_cpu_ms = 0;
    std::uint64_t most_start_cpu_ms = 0;
  };
  watch_figures figures() const;

 private:
  qt_context() = default;

  enum class fault {
    none,
    unholdable,  // a length the request cannot have
    stuck,       // no progress, and it did not run
    spinning,    // no progress, and ran past its budget
    slow_reply,  // its reply came too slowly
    too_long,
    closed,  // it closed its pipes and lives on
    ended,   // it ended by itself
    quit,    // the player quits, or the client goes
  };
  struct reply_limits;
  class reply_watch;
  class reply_reader;
  // starting: a replacement is being started on starter_; requests fail meanwhile.
  enum class reader_state { working, starting, failed };

  // One holder at a time. Every thread but the frame cache's preload workers (the viewer,
  // the sound) goes before them: while one waits, the workers hold back, so that its wait
  // is at most the one exchange under way. A BasicLockable, for std::lock_guard.
  class turn_lock {
   public:
    static bool preferred();
    void lock();
    void unlock();

   private:
    std::mutex m_;
    std::condition_variable free_;
    bool held_ = false;          // under m_
    int preferred_waiting_ = 0;  // under m_
  };

  // Reads a reply's length, at most limit.
  static fault read_reply_length(vkr::platform::child_process& child, reply_watch& watch,
                                 std::int64_t limit, std::int32_t& length);
  // The information exchange with a child of ours: its facts, or a fault.
  // took_cpu_ms: the processor time it took up to its reply.
  fault ask_facts(vkr::platform::child_process& child, vkr::movie_info_reply& reply,
                  std::uint64_t& took_cpu_ms);
  // With lock_ held: whether a request may go out.
  bool ready_for_request() const { return reader_ == reader_state::working; }
  // With lock_ held, after a fault of the working child.
  void start_replacement();
  // On starter_: replacements one after another until one tells the same facts.
  void run_replacements();
  // Sends a request and reads its reply's length, at most limit, with lock_ held.
  // sent tells whether the request reached a living child.
  fault begin_exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                       std::int64_t limit, reply_watch& watch, std::int32_t& length, bool& sent);
  // One request and its whole reply, with lock_ held by the caller. A reply
  // longer than limit is refused; a fault ends the child (give_up).
  bool exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                std::int64_t limit, std::vector<std::uint8_t>& body);
  // A fault that leaves the pipes out of step, or the child gone, ends the working
  // child: killed (unless it ended by itself), reaped, told, and replaced; a quit
  // only stops it.
  void give_up(fault why, std::int64_t length = 0);
  // Kills and reaps a child after a fault and tells why, with lock_ held.
  void end_child(vkr::platform::child_process& child, fault why, std::int64_t length);
  // Each kind of event is told once per context on standard error, whatever the
  // verbosity: a user must learn why a movie stopped showing. With lock_ held.
  void tell(unsigned kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The poll loop, on the sound buffer's loader thread.
  void load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total, int generation);
  std::int64_t frame_reply_limit() const;
  bool quitting() const;
  int start_child(vkr::platform::child_process& child) const;

  std::string program_;                      // the movie reader's program, for replacements
  std::string path_;                         // the movie
  watch_options options_;                    // set by open only
  reader_start start_ = reader_start::exec;  // set by open only
  std::atomic<bool> pictured_{false};        // it has had a picture
  bool running_ = false;                     // the child was started: the destructor sends quit
  vkr::movie_facts facts_;                   // written by open only
  // One whole exchange; guards the members below. The viewer goes before the preload
  // workers.
  mutable turn_lock lock_;
  std::unique_ptr<vkr::platform::child_process> child_;
  std::atomic<int> pid_{-1};
  reader_state reader_ = reader_state::working;
  bool opened_ = false;  // open has its facts: from then on a failed child is replaced
  int restarts_ = 0;
  unsigned told_ = 0;                    // the kinds of event already told
  std::set<std::int32_t> failed_times_;  // frames that stalled or ended a reader
  watch_figures figures_;
  // The thread that starts replacements; it takes lock_ only to install one.
  vkr::platform::thread starter_;
  std::atomic<bool> stopping_{false};  // the destructor stops the starter
  // Planes owned by this client alone, into which the next frame reply is read.
  img::image staging_;
  // Frames read in order (playback) are read into planes made ready while the frame before
  // was read: spare_, filled by filler_; a read out of order lets them go.
  class plane_filler;
  img::image spare_;
  std::unique_ptr<plane_filler> filler_;  // after spare_: it ends before spare_ goes
  // The viewer's run of frames, which the preload workers' requests keep to while it plays;
  // guarded by run_lock_, which is taken alone or inside lock_.
  std::mutex run_lock_;
  vkr::reader_run run_{0};
};

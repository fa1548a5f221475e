// The player's side of one movie reader process: starts the program on one
// movie, keeps the movie's facts, and asks it for frames and for the sound,
// one whole exchange at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/wave_context.h"
#include "foundation/image.h"
#include "platform/process.h"
#include "sources/movie_protocol.h"

class qt_context {
 public:
  // The movie reader's file, looked for in the folder of the player's own program.
  static constexpr const char* program_name = "movhost";
  // Errors of open besides the system's error numbers.
  static constexpr std::int32_t no_program_folder = -101;
  static constexpr std::int32_t movie_not_opened = -102;

  // Starts the movie reader on the movie (a UTF-8 path, passed as the one
  // argument, unchanged) and asks for the movie's facts. Empty on failure, with
  // error: no_program_folder; the error number of a pipe or of the start that
  // failed (ENOENT when the program is missing), nothing being left open;
  // movie_not_opened when the information exchange fails or tells that the
  // movie did not open (a child that answered is told to quit; one that is
  // stuck, ended or sent a reply it cannot hold is killed). 0 on success.
  // Ignores SIGPIPE process-wide: a child that dies must not end the player.
  static std::shared_ptr<qt_context> open(const std::string& path, std::int32_t& error);
  // The same with the movie reader's program given by its path.
  static std::shared_ptr<qt_context> open_program(const std::string& program,
                                                  const std::string& path, std::int32_t& error);

  // Sends quit when a working child was started, closes the pipes and reaps the
  // child (killing it when it is stopped or has not ended after a grace period).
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

  // A child that owes a reply and shows no progress for stuck_after_ms (no reply
  // byte, neither its CPU time nor the bytes it has read advance, and it does not
  // wait on a device) is stuck; a child that progresses may take up to
  // longest_reply_ms. Both count only time in which this process ran. A child the
  // client had to kill (stuck, too long, or a reply it cannot hold) is replaced
  // at once, most_restarts times at most; the next frame request takes the
  // replacement's facts, which must be those of the first child.
  static constexpr std::uint32_t stuck_after_ms = 2000;
  static constexpr std::uint32_t longest_reply_ms = 120000;
  static constexpr int most_restarts = 3;

  // The picture at a movie time. The image is replaced by the reply's when the
  // reply arrives whole; the result is the reply's ok. False when the exchange
  // fails: a failed write, a short or oversized reply, a malformed body, a
  // stuck or too slow child, one killed while this request waited for its turn,
  // a replacement child that cannot start or tells other facts. Only an
  // allocation failure throws.
  // The reply is read straight into planes this client owns alone, which are
  // then exchanged with the image's: the image's old planes take the next
  // reply, so that frames are not read into fresh pages each time.
  bool read_frame(std::int32_t time, img::image& image);
  static bool read_frame_at(std::shared_ptr<qt_context> self, std::int32_t time, img::image& image);

  // Starts the movie's sound: a zero-filled buffer of the announced size and
  // format whose loader polls the child every 100 ms and appends what arrives.
  // Empty when the movie has no sound or anything fails.
  static wave_context_ptr start_audio(const std::shared_ptr<qt_context>& self);
  static wave_context_ptr open_audio(std::shared_ptr<qt_context> self) { return start_audio(self); }

 private:
  qt_context() = default;

  enum class fault { none, unholdable, stuck, too_long, ended };
  class reply_watch;
  class reply_reader;
  // replacing: a replacement was started and asked for its facts; its answer is
  // read by the next frame request.
  enum class reader_state { working, replacing, failed };

  // The information exchange of open.
  bool query_info();
  // With lock_ held: whether a request may go out, taking a replacement's facts
  // first when may_restart.
  bool ready_for_request(bool may_restart);
  void start_replacement();
  void finish_replacement();
  // Reads a reply's length, at most limit, with lock_ held by the caller.
  bool read_reply_length(std::int64_t limit, reply_watch& watch, std::int32_t& length);
  // Sends a request and reads its reply's length, at most limit, with lock_
  // held by the caller.
  bool begin_exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                      std::int64_t limit, reply_watch& watch, std::int32_t& length);
  // One request and its whole reply, with lock_ held by the caller. A reply
  // longer than limit is refused.
  bool exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                std::int64_t limit, std::vector<std::uint8_t>& body);
  // A failure that leaves the pipes out of step (a failed write, a short or
  // refused reply) ends the child: killed and reaped at once, and reported.
  // After the client's own kills the next frame request may replace it;
  // otherwise every later exchange fails at once.
  void give_up(fault why, std::int64_t length = 0);
  void kill_child();
  // Each kind of event is told once per context on standard error, whatever the
  // verbosity: a user must learn why a movie stopped showing.
  void tell(unsigned kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The poll loop, on the sound buffer's loader thread.
  void load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total, int generation);
  std::int64_t frame_reply_limit() const;

  std::string program_;     // the movie reader's program, for replacements
  std::string path_;        // the movie
  bool running_ = false;    // the child was started: the destructor sends quit
  vkr::movie_facts facts_;  // written by open only
  std::mutex lock_;         // one whole exchange; guards the members below
  std::unique_ptr<vkr::platform::child_process> child_;
  std::atomic<int> pid_{-1};
  reader_state reader_ = reader_state::working;
  bool opened_ = false;  // open has its facts: from then on a killed child is replaced
  int restarts_ = 0;
  unsigned told_ = 0;  // the kinds of event already told
  // Kills made by the client; a request that waited for its turn while one
  // happened fails instead of replacing the child at once.
  std::atomic<unsigned> kills_{0};
  // Planes owned by this client alone, into which the next frame reply is read.
  img::image staging_;
};

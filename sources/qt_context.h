// The player's side of one movie reader process: starts the program on one
// movie, keeps the movie's facts, and asks it for frames and for the sound,
// one whole exchange at a time.
#pragma once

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
  // movie did not open (the child is then told to quit). 0 on success.
  // Ignores SIGPIPE process-wide: a child that dies must not end the player.
  static std::shared_ptr<qt_context> open(const std::string& path, std::int32_t& error);
  // The same with the movie reader's program given by its path.
  static std::shared_ptr<qt_context> open_program(const std::string& program,
                                                  const std::string& path, std::int32_t& error);

  // Sends quit when the child was started, closes the pipes and reaps the child
  // (killing it when it has not ended after a grace period).
  ~qt_context();
  qt_context(const qt_context&) = delete;
  qt_context& operator=(const qt_context&) = delete;

  std::int32_t width() const { return facts_.width; }
  std::int32_t height() const { return facts_.height; }
  std::int32_t duration() const { return facts_.duration; }
  std::int32_t time_scale() const { return facts_.time_scale; }
  double frame_rate() const { return facts_.frame_rate; }
  std::int32_t codec_type() const { return facts_.codec; }
  // The child's process id, for diagnostics.
  int process_id() const { return child_.id(); }

  // Time-outs of one exchange, from the request's write to the reply's last
  // byte. The facts and the sound's exchanges are look-ups. A frame may need a
  // decode from the last key frame, and the first one the decoder's start-up,
  // both of which grow with the picture: a few seconds and one more for every
  // million pixels, at most half a minute, which the first frame always gets
  // (decoder threads and their pictures are made then; on a loaded machine the
  // first UHD frame took 12 s).
  static constexpr std::uint32_t facts_timeout_ms = 5000;
  static constexpr std::uint32_t frame_timeout_base_ms = 5000;
  static constexpr std::uint32_t frame_timeout_per_megapixel_ms = 1000;
  static constexpr std::uint32_t frame_timeout_most_ms = 30000;
  std::uint32_t frame_timeout_ms() const;

  // The picture at a movie time. The image is replaced by the reply's when the
  // reply arrives whole; the result is the reply's ok. False when the exchange
  // fails: a failed write, a short or oversized reply, a malformed body, no
  // whole reply within frame_timeout_ms(). Only an allocation failure throws.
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

  // The information exchange of open.
  bool query_info();
  enum class fault { malformed, timed_out, ended };
  // Sends a request and reads its reply's length, at most limit, with lock_
  // held by the caller; the exchange must end by the deadline.
  bool begin_exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                      std::int64_t limit, std::uint64_t deadline_ms, std::int32_t& length);
  // One request and its whole reply, with lock_ held by the caller. A reply
  // longer than limit is refused.
  bool exchange(vkr::movie_request code, const std::vector<std::uint8_t>& payload,
                std::int64_t limit, std::vector<std::uint8_t>& body);
  // A failure that leaves the pipes out of step (a failed write, a short or
  // refused reply) marks the child broken, and every later exchange fails at
  // once. A child that has not answered in time is killed; one that has ended
  // is reaped; both are reported.
  void give_up(fault why);
  // The poll loop, on the sound buffer's loader thread.
  void load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total);
  std::int64_t frame_reply_limit() const;

  vkr::platform::child_process child_;
  std::string path_;        // the movie, for reports
  bool running_ = false;    // the child was started: the destructor sends quit
  vkr::movie_facts facts_;  // written by open only
  std::mutex lock_;         // one whole exchange; guards the pipes, broken_ and staging_
  bool broken_ = false;
  bool had_frame_ = false;  // a frame reply has come whole
  // Planes owned by this client alone, into which the next frame reply is read.
  img::image staging_;
};

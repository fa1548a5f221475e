// The movie reader's FFmpeg back end: facts, frames with timecodes, and sound
// jobs that each own their demuxer and decoder.
#include "movie_reader/media_movie.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/saturate.h"
#include "media/audio_decoder.h"
#include "media/video_decoder.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace vkr {

namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t extraction_rate = 48000;
constexpr std::int64_t extraction_block = 4;  // 16-bit stereo
constexpr std::size_t chunk_bytes = 192000;   // one second
// A job reads its chunk in tenths, so that a dropped job stops soon.
constexpr std::size_t read_bytes = chunk_bytes / 10;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// FFmpeg keeps the first character in the lowest byte; the player wants it in
// the highest.
std::int32_t four_cc(std::uint32_t tag) {
  return static_cast<std::int32_t>((tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 |
                                   (tag >> 16 & 0xFF) << 8 | tag >> 24);
}

// A stream's duration in its ticks: its own, else the container's, else unknown.
std::int64_t stream_duration(const media::stream_facts& s, const media::movie_facts& movie) {
  if (s.duration >= 0) return s.duration;
  if (movie.duration >= 0 && s.time_base.num > 0)
    return media::rescale(movie.duration, {1, 1000000}, s.time_base);
  return -1;
}

// The stream's first time at 48 kHz, relative to the movie's start.
std::int64_t sound_frames_at(std::int64_t ticks, media::rational base) {
  return base.num > 0 ? media::rescale(ticks, base, {1, extraction_rate}) : 0;
}

// A sound stream ready to give extraction_format from the movie's start:
// bytes of silence to put first (lead > 0) or of sound to drop (lead < 0).
struct sound_source {
  std::shared_ptr<media::audio_decoder> decoder;
  std::int64_t lead = 0;
};

using chunk_sink =
    std::function<void(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n)>;

// Decodes the sound into [0, total) chunk by chunk, each handed to sink at its
// offset, until the sound ends (a read that gives nothing), total is reached or
// stop is set. Returns false when stopped.
bool extract_chunks(media::audio_decoder& decoder, std::int64_t lead, std::uint64_t total,
                    const std::atomic<bool>* stop, const chunk_sink& sink) {
  const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  std::vector<std::uint8_t> chunk(chunk_bytes);
  for (std::int64_t skip = lead < 0 ? -lead : 0; skip > 0;) {
    if (stopped()) return false;
    const std::size_t n = decoder.read(
        chunk.data(), static_cast<std::size_t>(std::min<std::int64_t>(skip, read_bytes)));
    if (n == 0) return true;
    skip -= static_cast<std::int64_t>(n);
  }
  std::uint64_t offset = lead > 0 ? static_cast<std::uint64_t>(lead) : 0;
  bool ended = false;
  while (offset < total && !ended) {
    std::size_t filled = 0;
    while (filled < chunk.size()) {
      if (stopped()) return false;
      const std::size_t n =
          decoder.read(chunk.data() + filled, std::min(read_bytes, chunk.size() - filled));
      if (n == 0) {
        ended = true;
        break;
      }
      filled += n;
    }
    // Decoders may give more than the movie's length (padding): cut at the end.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(filled, total - offset));
    if (n > 0) sink(offset, chunk.data(), n);
    offset += n;
  }
  return true;
}

// The job behind the sound buffer that the request loop holds: dropping the
// last reference stops the worker and waits for it, so that no worker outlives
// its job or the process's end.
struct audio_job {
  wave_context_ptr buffer;
  std::atomic<bool> stop{false};
  platform::thread worker;

  ~audio_job() {
    stop.store(true, std::memory_order_relaxed);
    if (worker.joinable()) worker.join();
  }
};

// The worker: fills the buffer and, unless stopped, marks the rest silent and
// the whole buffer loaded, so that the player's count reaches the announced size.
void audio_worker(const sound_source& sound, audio_job& job) {
  wave_context& buffer = *job.buffer;
  const std::uint64_t total = buffer.samples().size();
  std::uint64_t reached = 0;
  try {
    const bool done =
        extract_chunks(*sound.decoder, sound.lead, total, &job.stop,
                       [&](std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
                         buffer.append(offset, bytes, n);
                         reached = offset + n;
                       });
    if (!done) return;
  } catch (const std::exception& e) {
    // What was extracted stays; the rest of the sound is silence.
    report_exception("sound", e);
  }
  const std::vector<std::uint8_t> silence(chunk_bytes);
  while (reached < total && !job.stop.load(std::memory_order_relaxed)) {
    const std::uint64_t n = std::min<std::uint64_t>(silence.size(), total - reached);
    buffer.append(reached, silence.data(), n);
    reached += n;
  }
}

// The movie reader's context of its one movie (not the player's client of the
// same name): the picture stream's decoder, used only by the request loop, and
// what every sound extraction needs to open its own decoder.
class qt_context final : public movie_access {
 public:
  std::string path;
  std::unique_ptr<media::video_decoder> decoder;  // none for a movie of sound only
  media::frame_converter converter;
  std::vector<media::timecode_track> timecodes;
  movie_facts movie;
  movie_clock clock;
  std::int64_t start = 0;          // the picture stream's first time, in its ticks
  std::int64_t origin_frames = 0;  // the movie's start at 48 kHz on the file's time line
  bool has_sound = false;
  std::mutex lock;  // the decoder and the converter

  ~qt_context() override { stop_look_ahead(); }

  movie_facts facts() const override { return movie; }
  void decode_frame(img::image& image, std::int32_t time) override;
  wave_context_ptr extract_audio() override;
  wave_context_ptr start_audio_job() override;

 private:
  sound_source open_audio_extraction() const;
  std::uint64_t extraction_bytes() const;
  // The centre and rate of a picture, and the frame number and timecodes of the
  // frame shown offset ticks after the start.
  void describe(img::image& image, std::int64_t offset) const;

  // Played forward, a worker decodes and converts the frames after the one shown, up to
  // ahead_depth of them, while the reply goes out and the next request comes: the next
  // frame is then ready, or under way, when it is asked for. Two deep, the worker goes on
  // while a reply is slower than its frame, and the reply while a frame is slower, so that
  // a frame costs the larger of the two on average rather than the larger at each frame.
  struct made_ahead {
    img::image picture;
    std::int64_t pts = 0;
    std::int64_t from = 0, until = 0;  // the times it is shown for
  };
  static constexpr std::size_t ahead_depth = 2;
  // From the frame after the one at pts (the worker starts at the first call).
  void start_look_ahead(std::int64_t pts);
  // Drops what was made ahead; a frame under way is dropped when it is done.
  void drop_look_ahead(std::unique_lock<std::mutex>& held);
  void stop_look_ahead();
  void look_ahead_worker();

  std::mutex ahead_m_;  // all below but the worker and last_index_
  std::condition_variable ahead_changed_;
  platform::thread ahead_worker_;
  std::deque<made_ahead> ahead_;               // in order
  std::vector<img::image> ahead_spares_;       // pictures to make the next ones in
  std::int64_t ahead_next_ = 0;                // the time of the next frame to make
  std::int64_t ahead_after_ = 0;               // the frame must come after this time
  std::atomic<std::uint64_t> ahead_round_{0};  // changes at every drop; read by the worker alone
  bool ahead_wanted_ = false;
  bool ahead_busy_ = false;  // a frame is under way
  bool ahead_stopping_ = false;
  std::int64_t last_index_ = -2;  // the frame index last shown, -2 for none
};

void qt_context::describe(img::image& image, std::int64_t offset) const {
  image.center[0] = movie.width / 2;
  image.center[1] = movie.height / 2;
  if (movie.frame_rate != 0) {
    image.rate_numerator = static_cast<std::int32_t>(movie.frame_rate * 100 + 0.5);
    image.rate_denominator = 100;
  }
  std::int32_t frame_number = -1;
  if (read_timecode_track(timecodes, 1, offset, clock.stream_base, frame_number, image.timecode)) {
    std::int32_t ignored = -1;
    read_timecode_track(timecodes, 2, offset, clock.stream_base, ignored, image.timecode2);
  }
  image.frame_number = frame_number;
}

void qt_context::drop_look_ahead(std::unique_lock<std::mutex>& held) {
  (void)held;
  ahead_wanted_ = false;
  ++ahead_round_;
  for (made_ahead& m : ahead_) ahead_spares_.push_back(std::move(m.picture));
  ahead_.clear();
}

void qt_context::stop_look_ahead() {
  {
    std::lock_guard<std::mutex> hold(ahead_m_);
    ahead_stopping_ = true;
  }
  ahead_changed_.notify_all();
  if (ahead_worker_.joinable()) ahead_worker_.join();
}

void qt_context::start_look_ahead(std::int64_t pts) {
  std::unique_lock<std::mutex> hold(ahead_m_);
  ahead_wanted_ = true;
  ahead_next_ = decoder->index_time(decoder->frame_index(pts) + 1);
  ahead_after_ = pts;
  if (!ahead_worker_.joinable()) {
    try {
      ahead_worker_ = platform::thread([this] { look_ahead_worker(); });
    } catch (const std::exception&) {
      // No worker: every frame is decoded when it is asked for.
      ahead_wanted_ = false;
      return;
    }
  }
  hold.unlock();
  ahead_changed_.notify_all();
}

void qt_context::look_ahead_worker() {
  std::unique_lock<std::mutex> hold(ahead_m_);
  for (;;) {
    ahead_changed_.wait(
        hold, [this] { return ahead_stopping_ || (ahead_wanted_ && ahead_.size() < ahead_depth); });
    if (ahead_stopping_) return;
    const std::uint64_t round = ahead_round_;
    const std::int64_t next = ahead_next_, after = ahead_after_;
    made_ahead made;
    if (!ahead_spares_.empty()) {
      made.picture = std::move(ahead_spares_.back());
      ahead_spares_.pop_back();
    }
    ahead_busy_ = true;
    hold.unlock();
    bool done = false;
    {
      std::lock_guard<std::mutex> decoding(lock);
      try {
        // After a drop whose request took the decoder first, the decoder stays where it asked.
        const media::decoded_frame* frame =
            round == ahead_round_.load() ? decoder->frame_at(next, media::forward_policy::always)
                                         : nullptr;
        if (frame && frame->pts() > after && frame->width() == movie.width &&
            frame->height() == movie.height) {
          made.picture.create("BGRA", 8, movie.width, movie.height);
          converter.convert(*frame, made.picture);
          made.pts = frame->pts();
          decoder->shown_span(made.from, made.until);
          done = made.from < made.until;
        }
      } catch (const std::exception&) {
        // The frame is decoded again when it is asked for, and reported then.
      }
    }
    hold.lock();
    ahead_busy_ = false;
    if (done && round == ahead_round_ && ahead_wanted_) {
      ahead_next_ = decoder->index_time(decoder->frame_index(made.pts) + 1);
      ahead_after_ = made.pts;
      ahead_.push_back(std::move(made));
    } else {
      if (round == ahead_round_) ahead_wanted_ = false;  // the end, or a frame that failed
      ahead_spares_.push_back(std::move(made.picture));
    }
    ahead_changed_.notify_all();
  }
}

void qt_context::decode_frame(img::image& image, std::int32_t time) {
  image.create("BGRA", 8, movie.width, movie.height);
  const std::int64_t offset = clock.stream_offset(time);
  if (!decoder) {
    describe(image, std::max<std::int64_t>(0, offset));
    return;
  }
  const std::int64_t t = start + offset;
  {
    std::unique_lock<std::mutex> ahead(ahead_m_);
    // The next frame may be under way.
    ahead_changed_.wait(ahead,
                        [this] { return !ahead_.empty() || !ahead_busy_ || !ahead_wanted_; });
    // Frames before the one asked for (a frame skipped) are dropped.
    while (ahead_.size() > 1 && ahead_[1].from <= t) {
      ahead_spares_.push_back(std::move(ahead_.front().picture));
      ahead_.pop_front();
    }
    if (!ahead_.empty() && ahead_.front().from <= t && t < ahead_.front().until) {
      // Made ahead: its planes become the image's, and the decoder is not asked.
      made_ahead made = std::move(ahead_.front());
      ahead_.pop_front();
      for (int p = 0; p < 4; ++p) image.planes[p].swap(made.picture.planes[p]);
      ahead_spares_.push_back(std::move(made.picture));
      const std::int64_t index = decoder->frame_index(made.pts);
      const bool forward = index == last_index_ + 1;
      last_index_ = index;
      if (!forward) drop_look_ahead(ahead);
      ahead.unlock();
      ahead_changed_.notify_all();
      describe(image, made.pts - start);
      return;
    }
    drop_look_ahead(ahead);
  }
  std::unique_lock<std::mutex> hold(lock);
  const media::decoded_frame* frame = decoder->frame_at(t);
  describe(image, frame ? frame->pts() - start : std::max<std::int64_t>(0, offset));
  bool filled = false;
  bool forward = false;
  if (frame) {
    const std::int64_t index = decoder->frame_index(frame->pts());
    forward = index == last_index_ + 1;
    last_index_ = index;
    if (frame->width() == movie.width && frame->height() == movie.height) {
      try {
        converter.convert(*frame, image);
        filled = true;
      } catch (const std::exception& e) {
        report_exception(path, e);
      }
    }
  } else {
    last_index_ = -2;
  }
  // No picture at all, or one of another size than the movie's: black.
  if (!filled) image.fill_bgra(0, 0, 0, 255);
  const std::int64_t shown = frame ? frame->pts() : 0;
  hold.unlock();
  if (forward && filled && movie.frame_rate > 0) start_look_ahead(shown);
}

sound_source qt_context::open_audio_extraction() const {
  if (!has_sound) return {};
  try {
    sound_source s;
    s.decoder = std::make_shared<media::audio_decoder>(path);
    s.decoder->set_output({extraction_format.samples_per_second, extraction_format.bits_per_sample,
                           extraction_format.channels});
    const media::stream_facts& f = s.decoder->stream();
    s.lead = (sound_frames_at(f.start_time, f.time_base) - origin_frames) * extraction_block;
    return s;
  } catch (const std::exception& e) {
    report_exception(path, e);
    return {};
  }
}

// The announced size, 0 when it cannot be announced: the frame count refused,
// none, or more bytes than the protocol's 32-bit sizes carry.
std::uint64_t qt_context::extraction_bytes() const {
  const std::int64_t frames = movie_frame_count(movie.duration, movie.time_scale);
  if (frames <= 0 || frames > int32_max / extraction_block) return 0;
  return static_cast<std::uint64_t>(frames * extraction_block);
}

wave_context_ptr qt_context::extract_audio() {
  const std::uint64_t total = extraction_bytes();
  if (total == 0) return nullptr;
  const sound_source sound = open_audio_extraction();
  if (!sound.decoder) return nullptr;
  try {
    std::vector<std::uint8_t> bytes(total);
    extract_chunks(*sound.decoder, sound.lead, total, nullptr,
                   [&](std::uint64_t offset, const std::uint8_t* chunk, std::size_t n) {
                     std::memcpy(bytes.data() + offset, chunk, n);
                   });
    return make_wave_context(extraction_format, std::move(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::exception& e) {
    report_exception(path, e);
    return nullptr;
  }
}

wave_context_ptr qt_context::start_audio_job() {
  const std::uint64_t total = extraction_bytes();
  if (total == 0) return nullptr;
  const sound_source sound = open_audio_extraction();
  if (!sound.decoder) return nullptr;
  auto job = std::make_shared<audio_job>();
  job->buffer = make_zeroed_wave_context(extraction_format, total);
  if (!job->buffer) return nullptr;
  // The worker reaches the job through a plain pointer: the job waits for the
  // worker before it goes. A failed start throws, and the loop keeps its job.
  audio_job* target = job.get();
  job->worker = platform::thread([sound, target] { audio_worker(sound, *target); });
  return wave_context_ptr(job, job->buffer.get());
}

}  // namespace

std::int64_t movie_clock::stream_offset(std::int64_t time) const {
  if (units_per_tick > 0) return floor_div(time, units_per_tick);
  if (time_scale <= 0) return 0;
  return media::rescale(time, {1, time_scale}, stream_base);
}

movie_clock choose_movie_clock(media::rational base, std::int64_t duration, double frame_rate) {
  movie_clock c;
  if (base.num <= 0 || base.den <= 0) return c;
  const std::int64_t g = std::gcd(base.num, base.den);
  base = {base.num / g, base.den / g};
  c.stream_base = base;
  duration = std::max<std::int64_t>(duration, 0);
  // The stream's own units: 1/den of a second, num of them a tick.
  if (base.den <= int32_max && base.den >= frame_rate && duration <= int32_max / base.num) {
    c.time_scale = static_cast<std::int32_t>(base.den);
    c.duration = static_cast<std::int32_t>(duration * base.num);
    c.units_per_tick = base.num;
    return c;
  }
  std::int64_t scale = 600;
  if (frame_rate > 600 && frame_rate < 1e9)
    scale *= static_cast<std::int64_t>(std::ceil(frame_rate / 600));
  c.time_scale = static_cast<std::int32_t>(scale);
  c.duration =
      static_cast<std::int32_t>(std::min(media::rescale(duration, base, {1, scale}), int32_max));
  return c;
}

std::int64_t movie_frame_count(std::int32_t duration, std::int32_t time_scale) {
  if (time_scale <= 0 || duration < 0) return -1;
  return std::int64_t{duration} * extraction_rate / time_scale;
}

bool timecode_of_counter(std::int64_t counter, const media::timecode_definition& definition,
                         img::timecode& timecode) {
  timecode = img::timecode();
  media::timecode_record r;
  if ((definition.flags & media::timecode_definition::counter) ||
      !media::timecode_fields(counter, definition, r))
    return false;
  const int rate = definition.frames_per_second * 100;
  int divisor = 1;
  while (rate / divisor > 3000) divisor *= 2;
  const int subframe = divisor == 1 ? 0 : r.frames % divisor;
  timecode = img::timecode::from_fields(
      r.hours, r.minutes, r.seconds, r.frames / divisor, subframe, divisor,
      (definition.flags & media::timecode_definition::drop_frame) != 0);
  if (timecode.is_valid()) timecode.set_field_flag(rate);
  return true;
}

bool read_timecode_track(const std::vector<media::timecode_track>& tracks, int n,
                         std::int64_t offset, media::rational base, std::int32_t& frame_number,
                         img::timecode& timecode) {
  frame_number = -1;
  timecode = img::timecode();
  if (n < 1 || n > static_cast<int>(tracks.size())) return false;
  const media::timecode_track& track = tracks[static_cast<std::size_t>(n - 1)];
  const std::int64_t counter = track.counter_at(offset, base);
  frame_number = lib::saturate_int32(counter);
  return timecode_of_counter(counter, track.definition, timecode);
}

movie_ptr open_media_movie(const std::string& path, frame_reporter on_frame) {
  // Only a regular file: a device or a pipe named as the movie must not be read.
  std::string native;
  platform::file_status status;
  if (!platform::native_path(path, native) || platform::stat_path(native, status) != 0 ||
      !status.is_regular)
    return nullptr;
  auto c = std::make_shared<qt_context>();
  c->path = path;
  media::movie_facts file;
  try {
    media::decoder_options options;
    options.on_frame = std::move(on_frame);
    c->decoder = std::make_unique<media::video_decoder>(path, options);
    file = c->decoder->facts();
  } catch (const media::error& e) {
    if (!e.reason().empty()) {
      // A refusal with a reason, such as a picture above the budget: the player
      // learns only that the movie did not open, so its standard error, which is
      // ours, tells why, whatever the verbosity.
      const verbosity_scope told;
      print_diagnostic("\"%s\": %s\n", path.c_str(), e.reason().c_str());
      return nullptr;
    }
    if (e.code() != media::no_stream_code) return nullptr;
    try {
      file = media::read_facts(path);
    } catch (const std::exception&) {
      return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  const int sound = file.first(media::stream_kind::audio);
  c->has_sound = sound >= 0;
  // The movie's time line is its picture stream's, or its sound's.
  const media::stream_facts* timing = nullptr;
  if (c->decoder) {
    const media::stream_facts& v = c->decoder->stream();
    timing = &v;
    c->movie.width = v.width;
    c->movie.height = v.height;
    c->movie.frame_rate = v.frame_rate.value();
    c->movie.codec = four_cc(v.codec_tag);
  } else if (sound >= 0) {
    timing = &file.streams[static_cast<std::size_t>(sound)];
  } else {
    return nullptr;
  }
  c->clock =
      choose_movie_clock(timing->time_base, stream_duration(*timing, file), c->movie.frame_rate);
  if (c->clock.time_scale <= 0) return nullptr;
  c->movie.duration = c->clock.duration;
  c->movie.time_scale = c->clock.time_scale;
  c->start = timing->start_time;
  c->origin_frames = sound_frames_at(timing->start_time, timing->time_base);
  if (c->decoder &&
      std::any_of(file.streams.begin(), file.streams.end(), [](const media::stream_facts& s) {
        return s.kind == media::stream_kind::data;
      })) {
    try {
      c->timecodes = media::read_timecode_tracks(path);
    } catch (const std::exception& e) {
      report_exception(path, e);  // the movie plays without its timecodes
    }
  }
  return c;
}

}  // namespace vkr

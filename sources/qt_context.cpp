// The movie reader's client: process start, exchanges under one lock, frames,
// and the sound's poll loop.
#include "sources/qt_context.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/image_archive.h"
#include "platform/clock.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using vkr::movie_request;

// The replies of fixed layout are a few dozen bytes; anything far larger is not
// a reply of this protocol.
constexpr std::int64_t small_reply_limit = 4096;
// Room in a frame reply beyond its pixels, for a path and metadata.
constexpr std::int64_t frame_reply_slack = 1 << 20;
constexpr std::uint32_t poll_interval_ms = 100;
// A child ends within moments of closing its pipes.
constexpr std::uint32_t ended_grace_ms = 200;
// The reply pipe is watched in steps of this length; between them the child's
// progress is looked at.
constexpr std::uint32_t watch_step_ms = 100;
// A step counts at most this much: one that took longer says that this process
// was stopped (Ctrl+Z of the whole process group) or not scheduled meanwhile.
constexpr std::uint64_t most_counted_step_ms = 2 * watch_step_ms;

}  // namespace

// Tells a child at work from a stuck one while a reply is owed: progress is reply
// bytes arriving, or the child's CPU time or the bytes it has read advancing; a
// child waiting on a device is waiting, within the longest time of a reply; a
// stopped child makes none. Only time in which this process ran counts.
class qt_context::reply_watch {
 public:
  explicit reply_watch(const vkr::platform::child_process& child)
      : child_(child), last_(child.progress()) {}

  void reply_moved() { idle_ms_ = 0; }

  // After a step of the wait that brought nothing, elapsed_ms long.
  fault after_step(std::uint64_t elapsed_ms) {
    const std::uint64_t counted = std::min(elapsed_ms, most_counted_step_ms);
    total_ms_ += counted;
    const vkr::platform::process_progress now = child_.progress();
    if (now.state == 'Z' || now.state == 'X') return fault::ended;
    const bool moved = now.cpu_ticks != last_.cpu_ticks || now.bytes_read != last_.bytes_read;
    last_ = now;
    // A child whose work cannot be seen (no /proc) is bounded by the longest time alone.
    if (!now.exists || (!now.stopped() && (moved || now.device_wait)))
      idle_ms_ = 0;
    else
      idle_ms_ += counted;
    if (idle_ms_ >= stuck_after_ms) return fault::stuck;
    if (total_ms_ >= longest_reply_ms) return fault::too_long;
    return fault::none;
  }

 private:
  const vkr::platform::child_process& child_;
  vkr::platform::process_progress last_;
  std::uint64_t idle_ms_ = 0;   // counted time without progress
  std::uint64_t total_ms_ = 0;  // counted time of the whole exchange
};

// A reply body read from the pipe as it arrives, never past its length, while
// the watch sees the child at work. Small reads are served from a buffer; large
// ones (the planes of a frame) go straight into the caller's memory.
class qt_context::reply_reader final : public io::binary_reader {
 public:
  reply_reader(vkr::platform::pipe_end& pipe, std::int64_t length, reply_watch& w)
      : pipe_(pipe), unread_(length), watch_(w) {}

  std::int64_t read(void* buffer, std::int64_t count) override {
    count = std::min(count, remaining());
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      if (held_ == used_) {
        if (out && count - done >= static_cast<std::int64_t>(sizeof buffer_)) {
          const std::int64_t n = pull(out + done, count - done);
          if (n <= 0) break;
          done += n;
          continue;
        }
        used_ = 0;
        held_ = std::max<std::int64_t>(0, pull(buffer_, sizeof buffer_));
        if (held_ == 0) break;
      }
      const std::int64_t n = std::min(count - done, held_ - used_);
      if (out) std::memcpy(out + done, buffer_ + used_, static_cast<std::size_t>(n));
      used_ += n;
      done += n;
    }
    return done;
  }
  const char* name() const override { return "(movie reader)"; }
  std::int64_t remaining() const override { return unread_ + held_ - used_; }

  // Reads what is left of the body, so that the pipe stays in step.
  bool skip_rest() {
    while (remaining() > 0)
      if (read(nullptr, remaining()) == 0) return false;
    return true;
  }
  fault stopped() const { return stopped_; }

 private:
  using wait_result = vkr::platform::pipe_end::wait_result;

  // One read of at most n bytes of the body; 0 when none came.
  std::int64_t pull(std::uint8_t* to, std::int64_t n) {
    n = std::min(n, unread_);
    if (n <= 0 || stopped_ != fault::none) return 0;
    for (;;) {
      const std::uint64_t began = vkr::platform::milliseconds();
      const wait_result w = pipe_.wait_readable(watch_step_ms);
      if (w == wait_result::ready) break;
      if (w == wait_result::closed) {
        stopped_ = fault::ended;
        return 0;
      }
      stopped_ = watch_.after_step(vkr::platform::milliseconds() - began);
      if (stopped_ != fault::none) return 0;
    }
    const std::int64_t got = pipe_.read_some(to, n);
    if (got <= 0) {
      stopped_ = fault::ended;
      return 0;
    }
    watch_.reply_moved();
    unread_ -= got;
    return got;
  }

  vkr::platform::pipe_end& pipe_;
  std::int64_t unread_;  // bytes of the body still in the pipe
  reply_watch& watch_;
  fault stopped_ = fault::none;
  std::uint8_t buffer_[4096];
  std::int64_t held_ = 0;  // bytes in buffer_
  std::int64_t used_ = 0;  // of which handed out
};

namespace {

// Bits of qt_context::tell: each kind of event is told once.
enum told_kind : unsigned {
  told_stuck = 1,
  told_too_long = 2,
  told_unholdable = 4,
  told_ended = 8,
  told_restarted = 16,
  told_not_restarted = 32,
  told_other_facts = 64,
  told_given_up = 128,
};

}  // namespace

std::shared_ptr<qt_context> qt_context::open(const std::string& path, std::int32_t& error) {
  const std::string folder = vkr::platform::program_folder();
  if (folder.empty()) {
    error = no_program_folder;
    return nullptr;
  }
  return open_program(folder + program_name, path, error);
}

std::shared_ptr<qt_context> qt_context::open_program(const std::string& program,
                                                     const std::string& path, std::int32_t& error) {
  vkr::platform::ignore_broken_pipes();
  std::shared_ptr<qt_context> context(new qt_context);
  context->program_ = program;
  context->path_ = path;
  context->child_ = std::make_unique<vkr::platform::child_process>();
  const int started = context->child_->start(program, {path});
  if (started != 0) {
    error = started;
    return nullptr;
  }
  context->pid_ = context->child_->id();
  context->running_ = true;
  bool answered = false;
  {
    std::lock_guard<std::mutex> hold(context->lock_);
    answered = context->query_info();
    context->opened_ = answered;
  }
  if (!answered) {
    error = movie_not_opened;
    return nullptr;  // the destructor sends quit and reaps the child
  }
  error = 0;
  return context;
}

qt_context::~qt_context() {
  if (running_ && reader_ != reader_state::failed) {
    const bytes quit = vkr::encode_request(movie_request::quit);
    // A child that is gone cannot be told; it is reaped all the same.
    (void)child_->input().write_all(quit.data(), static_cast<std::int64_t>(quit.size()));
  }
  // child_'s destructor closes both pipes and reaps the child.
}

void qt_context::tell(unsigned kind, const char* format, ...) {
  if (told_ & kind) return;
  told_ |= kind;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);  // one call: lines of two threads do not mix
  va_end(args);
}

void qt_context::kill_child() {
  child_->kill();
  kills_.fetch_add(1, std::memory_order_relaxed);
}

void qt_context::give_up(fault why, std::int64_t length) {
  const char* path = path_.c_str();
  reader_ = reader_state::failed;
  switch (why) {
    case fault::stuck:
      kill_child();
      tell(told_stuck, "\"%s\": The movie reader made no progress for %u seconds and was stopped\n",
           path, stuck_after_ms / 1000);
      start_replacement();
      break;
    case fault::too_long:
      kill_child();
      tell(told_too_long,
           "\"%s\": The movie reader did not answer within %u seconds and was stopped\n", path,
           longest_reply_ms / 1000);
      start_replacement();
      break;
    case fault::unholdable:
      // The rest of the reply is still in the pipe: nothing later could be read in step.
      kill_child();
      tell(told_unholdable,
           "\"%s\": The movie reader sent a reply of %lld bytes, which cannot be held, and was "
           "stopped\n",
           path, static_cast<long long>(length));
      start_replacement();
      break;
    case fault::ended:
    case fault::none:
      // A child that closed its pipes and lives on is of no more use.
      if (!child_->wait_for(ended_grace_ms)) {
        child_->kill();
        tell(told_ended, "\"%s\": The movie reader closed its output and was stopped\n", path);
      } else if (child_->status() < 0) {
        tell(told_ended, "\"%s\": The movie reader ended by signal %d\n", path, -child_->status());
      } else {
        tell(told_ended, "\"%s\": The movie reader ended with exit code %d\n", path,
             child_->status());
      }
      break;
  }
}

bool qt_context::ready_for_request(bool may_restart) {
  if (reader_ == reader_state::replacing && may_restart) finish_replacement();
  return reader_ == reader_state::working;
}

// The replacement starts while the failed request returns: its start-up does not
// hold whoever waits for the lock, and the next frame request finds it ready.
void qt_context::start_replacement() {
  const char* path = path_.c_str();
  reader_ = reader_state::failed;
  if (!opened_) return;  // a movie that does not open is not tried again
  if (restarts_ >= most_restarts) {
    tell(told_given_up, "\"%s\": The movie reader was stopped %d times; the movie stays unread\n",
         path, restarts_ + 1);
    return;
  }
  ++restarts_;
  child_ = std::make_unique<vkr::platform::child_process>();
  const int started = child_->start(program_, {path_});
  if (started != 0) {
    tell(told_not_restarted, "\"%s\": The movie reader could not be started again (error %d)\n",
         path, started);
    return;
  }
  pid_ = child_->id();
  const bytes request = vkr::encode_request(movie_request::movie_info);
  if (!child_->input().write_all(request.data(), static_cast<std::int64_t>(request.size()))) {
    give_up(fault::ended);
    return;
  }
  reader_ = reader_state::replacing;
}

void qt_context::finish_replacement() {
  reader_ = reader_state::working;  // for the exchange; any failure there ends it again
  reply_watch watch(*child_);
  std::int32_t length = 0;
  if (!read_reply_length(small_reply_limit, watch, length)) return;
  bytes body(static_cast<std::size_t>(length));
  reply_reader reader(child_->output(), length, watch);
  if (reader.read(body.data(), length) != length) {
    give_up(reader.stopped());
    return;
  }
  bool same = false;
  try {
    const vkr::movie_info_reply reply = vkr::read_message(body, vkr::read_movie_info_reply);
    same = reply.ok && reply.facts == facts_;
  } catch (const std::exception&) {
  }
  if (!same) {
    // It reads another movie than the one opened, or none.
    child_->kill();
    reader_ = reader_state::failed;
    tell(told_other_facts,
         "\"%s\": The movie reader started again did not tell the movie's facts as before; the "
         "movie stays unread\n",
         path_.c_str());
    return;
  }
  tell(told_restarted, "\"%s\": The movie reader was started again\n", path_.c_str());
}

bool qt_context::read_reply_length(std::int64_t limit, reply_watch& watch, std::int32_t& length) {
  std::uint8_t head[4];
  reply_reader head_reader(child_->output(), 4, watch);
  if (head_reader.read(head, 4) != 4) {
    give_up(head_reader.stopped());
    return false;
  }
  length = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                     std::uint32_t{head[3]} << 24);
  // A length the request cannot have leaves its body unread: the pipe is out of
  // step from here on.
  if (length < 0 || length > limit) {
    give_up(fault::unholdable, length);
    return false;
  }
  return true;
}

bool qt_context::begin_exchange(movie_request code, const bytes& payload, std::int64_t limit,
                                reply_watch& watch, std::int32_t& length) {
  const bytes request = vkr::encode_request(code, payload);
  if (!child_->input().write_all(request.data(), static_cast<std::int64_t>(request.size()))) {
    give_up(fault::ended);
    return false;
  }
  return read_reply_length(limit, watch, length);
}

bool qt_context::exchange(movie_request code, const bytes& payload, std::int64_t limit,
                          bytes& body) {
  reply_watch watch(*child_);
  std::int32_t length = 0;
  if (!begin_exchange(code, payload, limit, watch, length)) return false;
  try {
    body.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    give_up(fault::unholdable, length);  // the body is not read
    throw;
  }
  reply_reader reader(child_->output(), length, watch);
  if (reader.read(body.data(), length) != length) {
    give_up(reader.stopped());
    return false;
  }
  return true;
}

bool qt_context::query_info() {
  bytes body;
  if (!exchange(movie_request::movie_info, {}, small_reply_limit, body)) return false;
  try {
    const vkr::movie_info_reply reply = vkr::read_message(body, vkr::read_movie_info_reply);
    if (!reply.ok || reply.facts.width < 0 || reply.facts.height < 0) return false;
    facts_ = reply.facts;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::int64_t qt_context::frame_reply_limit() const {
  return std::min<std::int64_t>(
      vkr::frame_reply_size(facts_.width, facts_.height) + frame_reply_slack,
      std::numeric_limits<std::int32_t>::max());
}

bool qt_context::read_frame(std::int32_t time, img::image& image) {
  const unsigned kills_seen = kills_.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(lock_);
  // The child was killed while this request waited for its turn: failing at once
  // keeps the caller's wait to the one stuck exchange; the next request replaces it.
  if (kills_.load(std::memory_order_relaxed) != kills_seen) return false;
  if (!ready_for_request(true)) return false;
  reply_watch watch(*child_);
  std::int32_t length = 0;
  if (!begin_exchange(movie_request::read_frame, vkr::int32_payload(time), frame_reply_limit(),
                      watch, length))
    return false;
  reply_reader body(child_->output(), length, watch);
  bool ok = false;
  bool whole = false;
  try {
    io::archive_reader in(body);
    ok = in.read_bool();
    img::read_image_into(in, staging_);
    whole = true;
  } catch (const std::bad_alloc&) {
    give_up(fault::unholdable, length);  // the rest of the body is not read
    throw;
  } catch (const std::exception&) {
    // A malformed body: what is left of it is read below, so the next request works.
  }
  if (!body.skip_rest()) {
    give_up(body.stopped());
    return false;
  }
  if (!whole) return false;
  // The image's old planes are ours now: the next reply is read into them.
  swap(image, staging_);
  return ok;
}

bool qt_context::read_frame_at(std::shared_ptr<qt_context> self, std::int32_t time,
                               img::image& image) {
  return self && self->read_frame(time, image);
}

wave_context_ptr qt_context::start_audio(const std::shared_ptr<qt_context>& self) {
  if (!self) return nullptr;
  vkr::start_audio_reply reply;
  int generation = 0;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    // The sound belongs to the first child: a replacement does not start it.
    if (!self->ready_for_request(false) || self->restarts_ != 0) return nullptr;
    generation = self->restarts_;
    bytes body;
    if (!self->exchange(movie_request::start_audio, {}, small_reply_limit, body)) return nullptr;
    try {
      reply = vkr::read_message(body, vkr::read_start_audio_reply);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  if (!reply.started || reply.total < 0) return nullptr;
  const auto total = static_cast<std::uint32_t>(reply.total);
  wave_context_ptr buffer = make_zeroed_wave_context(reply.format, total);
  if (!buffer) return nullptr;
  try {
    // The loop holds the context strongly and the buffer weakly: the child
    // lives until the loop ends, the buffer only as long as its owner wants.
    wave_context::start_loader(buffer, [self, total, generation](std::weak_ptr<wave_context> weak) {
      self->load_audio(weak, total, generation);
    });
  } catch (const std::exception&) {
    return nullptr;
  }
  return buffer;
}

void qt_context::load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total,
                            int generation) {
  std::uint32_t offset = 0;
  // Only the child that started the job is asked; a replacement has no sound.
  const auto same_child = [&] { return restarts_ == generation && ready_for_request(false); };
  try {
    while (offset < total && !buffer.expired()) {
      vkr::platform::sleep_ms(poll_interval_ms);
      bytes body;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (!same_child()) return;
        // A poll brings at most what is still missing.
        const std::int64_t limit = vkr::failed_poll_reply_size + (total - offset);
        if (!exchange(movie_request::poll_audio,
                      vkr::int32_payload(static_cast<std::int32_t>(offset)), limit, body))
          break;
      }
      const vkr::poll_audio_reply reply = vkr::read_message(body, vkr::read_poll_audio_reply);
      if (!reply.active) break;
      if (reply.bytes.empty()) continue;  // nothing new since the last poll
      const wave_context_ptr target = buffer.lock();
      if (!target) break;
      target->append(offset, reply.bytes.data(), reply.bytes.size());
      offset += static_cast<std::uint32_t>(reply.bytes.size());
    }
  } catch (const std::exception&) {
    // A malformed reply or a shortage of memory ends the sound where it is.
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (!same_child()) return;
  bytes ignored;
  try {
    exchange(movie_request::stop_audio, {}, small_reply_limit, ignored);
  } catch (const std::exception&) {
  }
}

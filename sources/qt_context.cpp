// The movie reader's client: process start, exchanges under one lock, frames,
// and the sound's poll loop.
#include "sources/qt_context.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/diagnostics.h"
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

// A reply body read from the pipe as it arrives, never past its length, and
// only until the exchange's deadline. Small reads are served from a buffer;
// large ones (the planes of a frame) go straight into the caller's memory.
class reply_reader final : public io::binary_reader {
 public:
  enum class stop { none, timed_out, ended };

  reply_reader(vkr::platform::pipe_end& pipe, std::int64_t length, std::uint64_t deadline_ms)
      : pipe_(pipe), unread_(length), deadline_ms_(deadline_ms) {}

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
  stop stopped() const { return stopped_; }

 private:
  // One read of at most n bytes of the body within the deadline; 0 or less
  // when none came.
  std::int64_t pull(std::uint8_t* to, std::int64_t n) {
    n = std::min(n, unread_);
    if (n <= 0 || stopped_ != stop::none) return 0;
    const std::uint64_t now = vkr::platform::milliseconds();
    if (now >= deadline_ms_ ||
        !pipe_.wait_readable(static_cast<std::uint32_t>(std::min<std::uint64_t>(
            deadline_ms_ - now, std::numeric_limits<std::uint32_t>::max())))) {
      stopped_ = vkr::platform::milliseconds() >= deadline_ms_ ? stop::timed_out : stop::ended;
      return 0;
    }
    const std::int64_t got = pipe_.read_some(to, n);
    if (got <= 0) {
      stopped_ = stop::ended;
      return 0;
    }
    unread_ -= got;
    return got;
  }

  vkr::platform::pipe_end& pipe_;
  std::int64_t unread_;  // bytes of the body still in the pipe
  std::uint64_t deadline_ms_;
  stop stopped_ = stop::none;
  std::uint8_t buffer_[4096];
  std::int64_t held_ = 0;  // bytes in buffer_
  std::int64_t used_ = 0;  // of which handed out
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
  context->path_ = path;
  const int started = context->child_.start(program, {path});
  if (started != 0) {
    error = started;
    return nullptr;
  }
  context->running_ = true;
  if (!context->query_info()) {
    error = movie_not_opened;
    return nullptr;  // the destructor sends quit and reaps the child
  }
  error = 0;
  return context;
}

qt_context::~qt_context() {
  if (running_) {
    const bytes quit = vkr::encode_request(movie_request::quit);
    // A child that is gone cannot be told; it is reaped all the same.
    (void)child_.input().write_all(quit.data(), static_cast<std::int64_t>(quit.size()));
  }
  // child_'s destructor closes both pipes and reaps the child.
}

void qt_context::give_up(fault why) {
  broken_ = true;
  if (why == fault::timed_out) {
    child_.kill();
    print_diagnostic("\"%s\": The movie reader did not answer in time and was stopped\n",
                     path_.c_str());
  } else if (why == fault::ended) {
    // A pipe that ends may also be one the child closed while it lives on: that
    // child is left for the destructor, which tells it to quit.
    if (!child_.wait_for(ended_grace_ms)) return;
    const int status = child_.status();
    if (status < 0)
      print_diagnostic("\"%s\": The movie reader ended by signal %d\n", path_.c_str(), -status);
    else
      print_diagnostic("\"%s\": The movie reader ended with exit code %d\n", path_.c_str(), status);
  }
}

bool qt_context::begin_exchange(movie_request code, const bytes& payload, std::int64_t limit,
                                std::uint64_t deadline_ms, std::int32_t& length) {
  if (broken_) return false;
  const bytes request = vkr::encode_request(code, payload);
  if (!child_.input().write_all(request.data(), static_cast<std::int64_t>(request.size()))) {
    give_up(fault::ended);
    return false;
  }
  std::uint8_t head[4];
  reply_reader head_reader(child_.output(), 4, deadline_ms);
  if (head_reader.read(head, 4) != 4) {
    give_up(head_reader.stopped() == reply_reader::stop::timed_out ? fault::timed_out
                                                                   : fault::ended);
    return false;
  }
  length = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                     std::uint32_t{head[3]} << 24);
  // A length the request cannot have leaves its body unread: the pipe is out of
  // step from here on.
  if (length < 0 || length > limit) {
    give_up(fault::malformed);
    return false;
  }
  return true;
}

bool qt_context::exchange(movie_request code, const bytes& payload, std::int64_t limit,
                          bytes& body) {
  const std::uint64_t deadline_ms = vkr::platform::milliseconds() + facts_timeout_ms;
  std::int32_t length = 0;
  if (!begin_exchange(code, payload, limit, deadline_ms, length)) return false;
  try {
    body.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    give_up(fault::malformed);  // the body is not read
    throw;
  }
  reply_reader reader(child_.output(), length, deadline_ms);
  if (reader.read(body.data(), length) != length) {
    give_up(reader.stopped() == reply_reader::stop::timed_out ? fault::timed_out : fault::ended);
    return false;
  }
  return true;
}

bool qt_context::query_info() {
  std::lock_guard<std::mutex> hold(lock_);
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

std::uint32_t qt_context::frame_timeout_ms() const {
  if (!had_frame_) return frame_timeout_most_ms;
  const std::int64_t megapixels = std::int64_t{facts_.width} * facts_.height / 1000000;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(
      frame_timeout_base_ms + megapixels * frame_timeout_per_megapixel_ms, frame_timeout_most_ms));
}

bool qt_context::read_frame(std::int32_t time, img::image& image) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::uint64_t deadline_ms = vkr::platform::milliseconds() + frame_timeout_ms();
  std::int32_t length = 0;
  if (!begin_exchange(movie_request::read_frame, vkr::int32_payload(time), frame_reply_limit(),
                      deadline_ms, length))
    return false;
  reply_reader body(child_.output(), length, deadline_ms);
  bool ok = false;
  bool whole = false;
  try {
    io::archive_reader in(body);
    ok = in.read_bool();
    img::read_image_into(in, staging_);
    whole = true;
  } catch (const std::bad_alloc&) {
    give_up(fault::malformed);  // the rest of the body is not read
    throw;
  } catch (const std::exception&) {
    // A malformed body: what is left of it is read below, so the next request works.
  }
  if (!body.skip_rest()) {
    give_up(body.stopped() == reply_reader::stop::timed_out ? fault::timed_out : fault::ended);
    return false;
  }
  if (!whole) return false;
  had_frame_ = true;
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
  {
    std::lock_guard<std::mutex> hold(self->lock_);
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
    wave_context::start_loader(
        buffer, [self, total](std::weak_ptr<wave_context> weak) { self->load_audio(weak, total); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return buffer;
}

void qt_context::load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total) {
  std::uint32_t offset = 0;
  try {
    while (offset < total && !buffer.expired()) {
      vkr::platform::sleep_ms(poll_interval_ms);
      bytes body;
      {
        std::lock_guard<std::mutex> hold(lock_);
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
  bytes ignored;
  try {
    exchange(movie_request::stop_audio, {}, small_reply_limit, ignored);
  } catch (const std::exception&) {
  }
}

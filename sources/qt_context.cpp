// The movie reader's client: process start, exchanges under one lock, frames,
// and the sound's poll loop.
#include "sources/qt_context.h"

#include <limits>
#include <new>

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

bool qt_context::exchange(movie_request code, const bytes& payload, std::int64_t limit,
                          bytes& body) {
  if (broken_) return false;
  const bytes request = vkr::encode_request(code, payload);
  if (!child_.input().write_all(request.data(), static_cast<std::int64_t>(request.size()))) {
    broken_ = true;
    return false;
  }
  std::uint8_t head[4];
  if (child_.output().read_all(head, 4) != 4) {
    broken_ = true;
    return false;
  }
  const std::int32_t length = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                                        std::uint32_t{head[3]} << 24);
  // A length the request cannot have leaves its body unread: the pipe is out of
  // step from here on.
  if (length < 0 || length > limit) {
    broken_ = true;
    return false;
  }
  try {
    // Sized, not cleared: every byte is read over below, and a buffer kept from
    // the last exchange is not written twice.
    body.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    broken_ = true;
    throw;
  }
  // A pipe hands over at most what it holds: a large reply comes in pieces.
  if (child_.output().read_all(body.data(), length) != length) {
    broken_ = true;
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

bool qt_context::read_frame(std::int32_t time, img::image& image) {
  std::lock_guard<std::mutex> hold(lock_);
  bytes& body = frame_body_;
  if (!exchange(movie_request::read_frame, vkr::int32_payload(time), frame_reply_limit(), body))
    return false;
  vkr::frame_reply reply;
  try {
    vkr::read_message(body, [&](io::archive_reader& in) { vkr::read_frame_reply(in, reply); });
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  swap(image, reply.image);
  return reply.ok;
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

// The movie reader's request handlers.
#include "movie_reader/request_handlers.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "foundation/memory_stream.h"

namespace vkr {

void handle_movie_info(io::archive_reader&, io::archive_writer& out, const movie_ptr& movie) {
  movie_info_reply reply;
  if (movie) {
    reply.ok = true;
    reply.facts = movie->facts();
  }
  write_movie_info_reply(out, reply);
}

void handle_read_frame(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie) {
  const std::int32_t time = in.read_int32();
  if (!movie) {
    write_frame_reply(out, false, img::image());
    return;
  }
  // Kept between requests on the loop's thread: the next frame fills the same
  // planes (decode_frame resets everything else).
  thread_local img::image image;
  movie->decode_frame(image, time);
  write_frame_reply(out, true, image);
}

void handle_read_audio(io::archive_reader&, io::archive_writer& out, const movie_ptr& movie) {
  const wave_context_ptr sound = movie ? movie->extract_audio() : nullptr;
  if (!sound) {
    write_audio_reply(out, false, {}, nullptr, 0);
    return;
  }
  const auto& samples = sound->samples();
  write_audio_reply(out, true, sound->format(), samples.data(),
                    static_cast<std::int64_t>(samples.size()));
}

void handle_start_audio(io::archive_reader&, io::archive_writer& out, const movie_ptr& movie,
                        wave_context_ptr& current_job) {
  if (movie) {
    current_job = movie->start_audio_job();
    // Offsets and sizes are 32-bit: a longer sound cannot be announced.
    if (current_job && current_job->samples().size() >
                           static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      current_job.reset();
  }
  start_audio_reply reply;
  if (current_job) {
    reply.started = true;
    reply.format = current_job->format();
    reply.total = static_cast<std::int32_t>(current_job->samples().size());
  }
  write_start_audio_reply(out, reply);
}

void handle_poll_audio(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie,
                       const wave_context_ptr& current_job) {
  const std::int32_t offset = in.read_int32();
  if (offset < 0) throw std::invalid_argument("negative audio offset");
  const bool active = movie && current_job;
  if (!active) {
    write_poll_audio_reply(out, false, nullptr, 0);
    return;
  }
  // Read once: the worker publishes its progress after the bytes below it. The
  // loaded count, not bytes ready: a zero-filled buffer counts its silence as
  // ready before anything has been extracted.
  const auto& samples = current_job->samples();
  const std::uint64_t ready = std::min<std::uint64_t>(current_job->loaded_bytes(), samples.size());
  const auto from = static_cast<std::uint64_t>(offset);
  if (from >= ready) {
    write_poll_audio_reply(out, true, nullptr, 0);
    return;
  }
  write_poll_audio_reply(out, true, samples.data() + from, static_cast<std::int64_t>(ready - from));
}

void handle_stop_audio(io::archive_reader&, io::archive_writer&, wave_context_ptr& current_job) {
  current_job.reset();
}

std::vector<std::uint8_t> serve_request(std::int32_t code, const std::uint8_t* payload,
                                        std::int32_t length, const movie_ptr& movie,
                                        wave_context_ptr& current_job) {
  std::vector<std::uint8_t> reply;
  serve_request(code, payload, length, movie, current_job, reply);
  return reply;
}

std::int64_t gathered_reply::size() const {
  std::int64_t n = static_cast<std::int64_t>(bytes.size());
  for (const block& b : blocks) n += b.size;
  return n;
}

void gathered_reply::clear() {
  bytes.clear();
  blocks.clear();
}

namespace {

// Collects a reply; with refer set, writes of a plane's size are kept as
// blocks instead of being copied.
class gathering_writer final : public io::binary_writer {
 public:
  gathering_writer(gathered_reply& reply, bool refer) : reply_(reply), refer_(refer) {}
  void write(const void* data, std::int64_t count) override {
    if (count <= 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (refer_ && count >= refer_min) {
      reply_.blocks.push_back({reply_.bytes.size(), p, count});
      return;
    }
    reply_.bytes.insert(reply_.bytes.end(), p, p + count);
  }
  void flush() override {}
  const char* name() const override { return "(memory_writer)"; }

 private:
  // Below this a copy costs less than a piece of its own.
  static constexpr std::int64_t refer_min = 64 * 1024;
  gathered_reply& reply_;
  bool refer_;
};

}  // namespace

void serve_request(std::int32_t code, const std::uint8_t* payload, std::int32_t length,
                   const movie_ptr& movie, wave_context_ptr& current_job,
                   std::vector<std::uint8_t>& reply_bytes) {
  gathered_reply reply;
  reply.bytes.swap(reply_bytes);
  serve_request(code, payload, length, movie, current_job, reply);
  reply.bytes.swap(reply_bytes);
  // Flattened back to front, so that every block goes in at its own place.
  for (auto b = reply.blocks.rbegin(); b != reply.blocks.rend(); ++b)
    reply_bytes.insert(reply_bytes.begin() + static_cast<std::ptrdiff_t>(b->at), b->data,
                       b->data + b->size);
}

void serve_request(std::int32_t code, const std::uint8_t* payload, std::int32_t length,
                   const movie_ptr& movie, wave_context_ptr& current_job, gathered_reply& reply) {
  // Both archives are new for every request: class versions stand afresh in
  // every message.
  io::memory_reader source(payload, payload + length);
  reply.clear();
  // Only a frame's planes may stay where they are: they live in the handler's
  // kept picture; every other reply's data may be gone when the handler returns.
  gathering_writer writer(reply, code == static_cast<std::int32_t>(movie_request::read_frame));
  io::archive_reader in(source);
  io::archive_writer out(writer);
  try {
    switch (static_cast<movie_request>(code)) {
      case movie_request::movie_info:
        handle_movie_info(in, out, movie);
        break;
      case movie_request::read_frame:
        handle_read_frame(in, out, movie);
        break;
      case movie_request::read_audio:
        handle_read_audio(in, out, movie);
        break;
      case movie_request::start_audio:
        handle_start_audio(in, out, movie, current_job);
        break;
      case movie_request::poll_audio:
        handle_poll_audio(in, out, movie, current_job);
        break;
      case movie_request::stop_audio:
        handle_stop_audio(in, out, current_job);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // The player takes an empty reply as a failed request; part of one would
    // read as a malformed answer.
    reply.clear();
    return;
  }
  if (reply.size() > std::numeric_limits<std::int32_t>::max()) reply.clear();
}

}  // namespace vkr

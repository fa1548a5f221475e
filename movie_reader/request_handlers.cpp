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

void serve_request(std::int32_t code, const std::uint8_t* payload, std::int32_t length,
                   const movie_ptr& movie, wave_context_ptr& current_job,
                   std::vector<std::uint8_t>& reply_bytes) {
  // Both archives are new for every request: class versions stand afresh in
  // every message.
  io::memory_reader source(payload, payload + length);
  io::memory_writer reply;
  reply_bytes.clear();
  reply.bytes().swap(reply_bytes);
  // Whatever happens, the storage goes back to the caller.
  struct give_back {
    io::memory_writer& from;
    std::vector<std::uint8_t>& to;
    ~give_back() { from.bytes().swap(to); }
  } back{reply, reply_bytes};
  io::archive_reader in(source);
  io::archive_writer out(reply);
  try {
    if (code == static_cast<std::int32_t>(movie_request::read_frame) && movie) {
      // A frame is the largest reply: collected without regrowing.
      const movie_facts f = movie->facts();
      if (f.width > 0 && f.height > 0)
        reply.bytes().reserve(static_cast<std::size_t>(std::min<std::int64_t>(
            frame_reply_size(f.width, f.height) - 1, std::numeric_limits<std::int32_t>::max())));
    }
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
    reply.bytes().clear();
    return;
  }
  if (reply.bytes().size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    reply.bytes().clear();
}

}  // namespace vkr

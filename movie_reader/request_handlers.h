// The movie reader's request handlers: each reads its payload from the
// request's archive and writes its reply into the reply's archive.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/archive.h"
#include "movie_reader/movie_access.h"

namespace vkr {

void handle_movie_info(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie);
void handle_read_frame(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie);
void handle_read_audio(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie);
// Replaces the current job with a new one, even when none can be started.
void handle_start_audio(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie,
                        wave_context_ptr& current_job);
// A negative offset is refused (std::invalid_argument).
void handle_poll_audio(io::archive_reader& in, io::archive_writer& out, const movie_ptr& movie,
                       const wave_context_ptr& current_job);
void handle_stop_audio(io::archive_reader& in, io::archive_writer& out,
                       wave_context_ptr& current_job);

// A reply body in pieces: the bytes written, in order, and the blocks of a
// frame's planes, left where they are, each to go out before bytes[at]. The
// blocks lie in the handler's kept picture, unchanged until the next frame
// request is served.
struct gathered_reply {
  struct block {
    std::size_t at;
    const std::uint8_t* data;
    std::int64_t size;
  };
  std::vector<std::uint8_t> bytes;
  std::vector<block> blocks;

  std::int64_t size() const;
  void clear();
};

// Serves one request and returns its reply body. A handler that throws gives an
// empty body, never part of a reply; so does a reply too long for its 32-bit
// length. An unknown code gives an empty body.
std::vector<std::uint8_t> serve_request(std::int32_t code, const std::uint8_t* payload,
                                        std::int32_t length, const movie_ptr& movie,
                                        wave_context_ptr& current_job);
// The same into reply, whose storage is kept from one request to the next: a
// frame is then written into memory already in use, not into fresh pages.
void serve_request(std::int32_t code, const std::uint8_t* payload, std::int32_t length,
                   const movie_ptr& movie, wave_context_ptr& current_job,
                   std::vector<std::uint8_t>& reply);
// The same in pieces: a frame's planes are not copied into the reply.
void serve_request(std::int32_t code, const std::uint8_t* payload, std::int32_t length,
                   const movie_ptr& movie, wave_context_ptr& current_job, gathered_reply& reply);

}  // namespace vkr

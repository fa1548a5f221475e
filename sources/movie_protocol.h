// The movie reader's protocol, shared by the player's client and the movie
// reader program so that both speak exactly the same bytes: the framing of
// requests and replies, and the packed form of every message body.
//
// A request is an int32 code, then, for every code but quit, an int32 payload
// length and the payload. Every request but quit gets one reply: an int32
// length and that many bytes. Integers are little-endian. Bodies are packed
// archives without header at archive version 4, one archive per message, so a
// class version stands again in every message that carries a versioned type.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/wave_context.h"
#include "foundation/archive.h"
#include "foundation/image.h"
#include "foundation/memory_stream.h"

namespace vkr {

enum class movie_request : std::int32_t {
  quit = 814,         // the code alone; no reply
  movie_info = 815,   // no payload
  read_frame = 816,   // payload: int32 movie time
  read_audio = 817,   // no payload; the player does not send it
  start_audio = 818,  // no payload
  poll_audio = 819,   // payload: int32 byte offset
  stop_audio = 820,   // no payload; empty reply
};

// What the movie tells about itself.
struct movie_facts {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t duration = 0;    // movie time units
  std::int32_t time_scale = 0;  // units per second
  double frame_rate = 0;        // 0 when the movie gives none
  std::int32_t codec = 0;       // four-cc, first character most significant
  bool operator==(const movie_facts&) const = default;
};

struct movie_info_reply {
  bool ok = false;
  movie_facts facts;
};

struct frame_reply {
  bool ok = false;
  img::image image;
};

struct audio_reply {
  bool ok = false;
  wave_format format;
  std::vector<std::uint8_t> bytes;
};

struct start_audio_reply {
  bool started = false;
  wave_format format;
  std::int32_t total = 0;  // bytes of the whole job
};

struct poll_audio_reply {
  bool active = false;
  std::vector<std::uint8_t> bytes;  // from the offset asked for to what is ready
};

// Beside the two pipes, which carry nothing but requests and replies, the player gives
// the reader a pipe of its own whose descriptor this variable names; the reader writes
// one byte there for every picture its decoder finishes (frames passed on the way to a
// far target included), so that the player can tell work from a reader that only spins.
inline constexpr const char* frame_report_variable = "VKR_MOVIE_FRAME_REPORTS";
// Started with this variable naming a control socket, the reader program is the resident
// parent of the readers (platform/fork_server): it loads once, and forks each reader, which
// then serves its movie as one started with the movie's path would.
inline constexpr const char* reader_parent_variable = "VKR_MOVIE_READER_PARENT";

// Reply sizes that never vary, and a frame's.
inline constexpr std::int64_t movie_info_reply_size = 29;
inline constexpr std::int64_t start_audio_reply_size = 21;
inline constexpr std::int64_t failed_audio_reply_size = 25;
inline constexpr std::int64_t failed_poll_reply_size = 9;
inline constexpr std::int64_t empty_frame_reply_size = 329;
// The ok byte, the image's fixed part and four 8-bit planes.
std::int64_t frame_reply_size(std::int32_t width, std::int32_t height);

// The bytes of one request: code, length and payload, or the code alone for quit.
std::vector<std::uint8_t> encode_request(movie_request code,
                                         const std::vector<std::uint8_t>& payload = {});
// The four bytes of an int32 payload (a movie time, a byte offset).
std::vector<std::uint8_t> int32_payload(std::int32_t value);

// Message bodies. Writers write every field; readers read them in order and
// throw the archive's errors (all standard exceptions) for short or malformed
// data. Counts inside a body are checked against the bytes that remain before
// anything is allocated for them.
void write_movie_info_reply(io::archive_writer& out, const movie_info_reply& reply);
movie_info_reply read_movie_info_reply(io::archive_reader& in);
void write_frame_reply(io::archive_writer& out, bool ok, const img::image& image);
// Replaces reply.image only when the whole body has been read.
void read_frame_reply(io::archive_reader& in, frame_reply& reply);
void write_audio_reply(io::archive_writer& out, bool ok, const wave_format& format,
                       const std::uint8_t* bytes, std::int64_t count);
audio_reply read_audio_reply(io::archive_reader& in);
void write_start_audio_reply(io::archive_writer& out, const start_audio_reply& reply);
start_audio_reply read_start_audio_reply(io::archive_reader& in);
void write_poll_audio_reply(io::archive_writer& out, bool active, const std::uint8_t* bytes,
                            std::int64_t count);
poll_audio_reply read_poll_audio_reply(io::archive_reader& in);

// Runs read over a fresh archive reader that spans exactly the body.
template <class Read>
auto read_message(const std::vector<std::uint8_t>& body, Read read) {
  io::memory_reader source(body.data(), body.data() + body.size());
  io::archive_reader in(source);
  return read(in);
}

}  // namespace vkr

// Framing and message bodies of the movie reader's protocol.
#include "sources/movie_protocol.h"

#include <limits>
#include <stdexcept>

#include "audio/wave_format.h"
#include "foundation/image_archive.h"
#include "foundation/io_exception.h"

namespace vkr {

namespace {

// Appends the value low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
// Shifting the unsigned copy keeps negative values well defined; -1 gives four bytes of 255.
void put_int32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length travels as a signed 32-bit number, so a count outside 0 to 2147483647 throws before
// the length is written. The callers have written their leading fields by then, so the archive is
// left with a partial reply.
void write_counted_bytes(io::archive_writer& out, const std::uint8_t* bytes, std::int64_t count) {
  if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
    throw io::logic_error("(writer)", "Sequence too long");
  out.write_sequence_size(static_cast<std::int32_t>(count));
  out.write_bytes(bytes, count);
}

}  // namespace

// Four bytes a pixel on top of the empty reply. Widening width first keeps the product in 64 bits:
// 100000 × 100000 pixels need 40000000000 bytes.
std::int64_t frame_reply_size(std::int32_t width, std::int32_t height) {
  return empty_frame_reply_size + 4 * std::int64_t{width} * height;
}

// A request is the code, the payload length and the payload; an int32 payload makes 12 bytes in
// all. The length limit is checked for every code, quit included.
std::vector<std::uint8_t> encode_request(movie_request code,
                                         const std::vector<std::uint8_t>& payload) {
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("movie request payload too long");
  std::vector<std::uint8_t> out;
  out.reserve(8 + payload.size());
  put_int32(out, static_cast<std::int32_t>(code));
  // Quit is the bare four-byte code: a payload passed with it is dropped, and a receiver must not
  // wait for a length.
  if (code == movie_request::quit) return out;
  put_int32(out, static_cast<std::int32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<std::uint8_t> int32_payload(std::int32_t value) {
  std::vector<std::uint8_t> out;
  put_int32(out, value);
  return out;
}

// The body carries no field names, so the order of the writes is the format; read_movie_info_reply
// must change together with it.
void write_movie_info_reply(io::archive_writer& out, const movie_info_reply& reply) {
  out.write_bool(reply.ok);
  out.write_int32(reply.facts.width);
  out.write_int32(reply.facts.height);
  out.write_int32(reply.facts.duration);
  out.write_int32(reply.facts.time_scale);
  out.write_double(reply.facts.frame_rate);
  out.write_int32(reply.facts.codec);
}

movie_info_reply read_movie_info_reply(io::archive_reader& in) {
  movie_info_reply reply;
  reply.ok = in.read_bool();
  reply.facts.width = in.read_int32();
  reply.facts.height = in.read_int32();
  reply.facts.duration = in.read_int32();
  reply.facts.time_scale = in.read_int32();
  reply.facts.frame_rate = in.read_double();
  reply.facts.codec = in.read_int32();
  return reply;
}

// The image is written even when ok is false, so the reader can parse both cases the same way.
void write_frame_reply(io::archive_writer& out, bool ok, const img::image& image) {
  out.write_bool(ok);
  img::write_image(out, image);
}

// Decodes into the caller's image and sets reply.ok last; if reading the image throws, ok keeps
// its earlier value.
void read_frame_reply(io::archive_reader& in, frame_reply& reply) {
  const bool ok = in.read_bool();
  img::read_image(in, reply.image);
  reply.ok = ok;
}

// Format and byte sequence follow even when ok is false; a count of 0 gives an empty sequence.
void write_audio_reply(io::archive_writer& out, bool ok, const wave_format& format,
                       const std::uint8_t* bytes, std::int64_t count) {
  out.write_bool(ok);
  write_wave_format(out, format);
  write_counted_bytes(out, bytes, count);
}

audio_reply read_audio_reply(io::archive_reader& in) {
  audio_reply reply;
  reply.ok = in.read_bool();
  reply.format = read_wave_format(in);
  reply.bytes = in.read_byte_vector();
  return reply;
}

// Announces the format and total without any sound bytes.
void write_start_audio_reply(io::archive_writer& out, const start_audio_reply& reply) {
  out.write_bool(reply.started);
  write_wave_format(out, reply.format);
  out.write_int32(reply.total);
}

start_audio_reply read_start_audio_reply(io::archive_reader& in) {
  start_audio_reply reply;
  reply.started = in.read_bool();
  reply.format = read_wave_format(in);
  reply.total = in.read_int32();
  return reply;
}

// Carries no format, unlike the two sound replies above, so a receiver that needs it has to keep
// it from an earlier reply.
void write_poll_audio_reply(io::archive_writer& out, bool active, const std::uint8_t* bytes,
                            std::int64_t count) {
  out.write_bool(active);
  write_counted_bytes(out, bytes, count);
}

poll_audio_reply read_poll_audio_reply(io::archive_reader& in) {
  poll_audio_reply reply;
  reply.active = in.read_bool();
  reply.bytes = in.read_byte_vector();
  return reply;
}

}  // namespace vkr

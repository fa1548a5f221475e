// The movie reader's request loop.
#include "movie_reader/request_loop.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "movie_reader/request_handlers.h"

namespace vkr {

namespace {

// Exactly count bytes, or false when the input ends first.
bool read_exactly(io::binary_reader& input, void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // A read may hand back fewer bytes than asked, as a pipe does, so the rest is asked for until
    // count is reached. A count of 0 succeeds without touching the input.
    const std::int64_t n = input.read(p + done, count - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool read_int32(io::binary_reader& input, std::int32_t& value) {
  std::uint8_t b[4];
  if (!read_exactly(input, b, 4)) return false;
  // Lowest byte first: 2F 03 00 00 gives 0x32F, which is 815. The top byte is made unsigned before
  // its shift, since 0x80 << 24 does not fit a signed int.
  value = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24);
  return true;
}

}  // namespace

int serve_requests(const std::string& path, const movie_opener& open, io::binary_reader& input,
                   io::binary_writer& output) {
  movie_ptr movie;
  try {
    movie = open(path);
  } catch (const std::exception&) {
    // A movie that does not open is served with the failure replies.
  }
  wave_context_ptr current_job;
  std::vector<std::uint8_t> payload(1);
  gathered_reply reply;
  auto* sink = dynamic_cast<reply_sink*>(&output);
  int status = loop_ended;
  try {
    for (;;) {
      std::int32_t code = 0, length = 0;
      if (!read_int32(input, code)) break;
      // Tested before the length is read, so four bytes are enough to quit.
      if (code == static_cast<std::int32_t>(movie_request::quit)) break;
      if (!read_int32(input, length)) break;
      // Must come before the resize, which would otherwise take its size from a broken stream.
      if (length < 0 || length > max_payload_length) {
        status = loop_refused_input;
        break;
      }
      payload.resize(std::max<std::int32_t>(length, 1));
      if (!read_exactly(input, payload.data(), length)) break;

      serve_request(code, payload.data(), length, movie, current_job, reply);
      // The cast loses nothing: serve_request empties a reply longer than a 32-bit length can
      // state.
      const auto m = static_cast<std::uint32_t>(reply.size());
      const std::uint8_t head[4] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                                    static_cast<std::uint8_t>(m >> 16),
                                    static_cast<std::uint8_t>(m >> 24)};
      output.write(head, 4);
      std::size_t at = 0;
      // Sends what is still unsent below end. With two blocks both at 40, the second call finds
      // nothing new and the blocks go out back to back.
      const auto write_bytes = [&](std::size_t end) {
        if (end > at) output.write(reply.bytes.data() + at, static_cast<std::int64_t>(end - at));
        at = end;
      };
      for (const gathered_reply::block& b : reply.blocks) {
        write_bytes(b.at);
        if (sink)
          sink->write_unchanged(b.data, b.size);
        else
          output.write(b.data, b.size);
      }
      // The bytes after the last block, or the whole body when there are no blocks.
      write_bytes(reply.bytes.size());
    }
  } catch (const std::exception&) {
    // A failed read or write: the player has closed its ends or died.
  }
  current_job.reset();
  movie.reset();
  return status;
}

}  // namespace vkr

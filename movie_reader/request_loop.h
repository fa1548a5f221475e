// The movie reader's request loop: reads requests from its input one after
// another, serves each, and writes each reply before it reads the next.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/binary_stream.h"
#include "movie_reader/movie_access.h"

namespace vkr {

// The player sends at most 4 payload bytes; a longer payload is taken for a
// broken stream.
inline constexpr std::int32_t max_payload_length = 1 << 20;

// Exit codes of the loop.
inline constexpr int loop_ended = 0;          // quit, or the end of the input
inline constexpr int loop_refused_input = 1;  // a negative or oversized payload length

// An output that can take bytes without copying them: write_unchanged gets bytes
// that stay as they are until the loop has read the next request, which the
// player sends only once it has read the whole reply.
class reply_sink : public io::binary_writer {
 public:
  virtual void write_unchanged(const void* data, std::int64_t count) { write(data, count); }
};

// Opens the movie once, then serves requests until quit (814) or the end of
// the input, and drops the current job and the movie. A failed write of a
// reply (the player is gone) ends the loop as the end of input does. A frame's
// planes go to a reply_sink output through write_unchanged.
int serve_requests(const std::string& path, const movie_opener& open, io::binary_reader& input,
                   io::binary_writer& output);

}  // namespace vkr

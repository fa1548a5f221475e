// The sound of a movie file decoded into a sound buffer on the buffer's own
// loader thread, for the movie sources.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/wave_context.h"

namespace vkr::media {
class audio_decoder;
}

// Makes a zeroed buffer of bytes in the decoder's output format and starts a
// loader that appends the decoded sound in chunks of 192000 bytes until the
// sound ends, the buffer is full or the buffer has been released. Empty when
// bytes is 0 or memory runs out; a failure to start the thread throws.
wave_context_ptr load_movie_sound(std::shared_ptr<vkr::media::audio_decoder> decoder,
                                  std::uint64_t bytes);

// The stream's duration in microseconds as its file claims it (the stream's
// own, else the container's); -1 when neither says.
std::int64_t claimed_sound_duration(const vkr::media::audio_decoder& decoder);

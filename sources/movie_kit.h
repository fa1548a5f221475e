// What the movie sources share: a decoded frame into a "BGR" image, and the
// sound of a movie file decoded into a sound buffer on the buffer's own loader.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/wave_context.h"

namespace img {
struct image;
}
namespace vkr::media {
class audio_decoder;
class decoded_frame;
class frame_converter;
}  // namespace vkr::media

// Resets image to "BGR", 8 bits, width × height with its centre at the middle
// and converts the frame into it. False when the frame has another size or a
// pixel format the converter refuses (the image may have been reset).
bool frame_to_bgr(vkr::media::frame_converter& converter, const vkr::media::decoded_frame& frame,
                  std::int32_t width, std::int32_t height, img::image& image);

// Makes a zeroed buffer of bytes in the decoder's output format and starts a
// loader that appends the decoded sound in chunks of 192000 bytes until the
// sound ends, the buffer is full or the buffer has been released. Empty when
// bytes is 0 or memory runs out; a failure to start the thread throws.
wave_context_ptr load_movie_sound(std::shared_ptr<vkr::media::audio_decoder> decoder,
                                  std::uint64_t bytes);

// The stream's duration in microseconds as its file claims it (the stream's
// own, else the container's); -1 when neither says.
std::int64_t claimed_sound_duration(const vkr::media::audio_decoder& decoder);

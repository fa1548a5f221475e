// The picture of a movie's video stream shown at a time or at a frame index:
// the last frame is reused, a near target is reached by decoding forward, any
// other by a seek back to a key frame, a flush and decoding forward; and the
// conversion of decoded frames into the planes of an image record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/movie_file.h"

namespace img {
struct image;
}

namespace vkr::media {

namespace detail {
struct frame_holder;
}

// One decoded picture, in the decoder's own pixel format.
class decoded_frame {
 public:
  decoded_frame();
  ~decoded_frame();
  decoded_frame(decoded_frame&&) noexcept;
  decoded_frame& operator=(decoded_frame&&) noexcept;

  bool empty() const;
  std::int32_t width() const;
  std::int32_t height() const;
  // Presentation time in the stream's time base.
  std::int64_t pts() const;

  detail::frame_holder& holder() const { return *holder_; }

 private:
  std::unique_ptr<detail::frame_holder> holder_;
};

// Turns decoded frames into 8-bit "BGR" or "BGRA" planes with FFmpeg's scaler,
// the colour matrix and range taken from each frame, rows in parallel. Keeps
// its scaler between frames of one format.
class frame_converter {
 public:
  frame_converter();
  ~frame_converter();
  frame_converter(const frame_converter&) = delete;
  frame_converter& operator=(const frame_converter&) = delete;

  // Fills planes 0-2 (blue, green, red) and, for "BGRA", plane 3 (alpha; 255
  // where the frame has none) of an image already created at the frame's size.
  // Throws std::invalid_argument when the image's letters, depth or plane sizes
  // do not fit the frame, so that no conversion writes past a plane.
  void convert(const decoded_frame& frame, img::image& image);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// How a request was served, for callers that report or test it.
enum class decode_path { none, reused, stepped, sought };

// How far a request may be reached by decoding forward from the last frame.
enum class forward_policy {
  // Forward while no key frame lies between the last frame and the target,
  // which is where a seek would restart anyway.
  within_gop,
  // Whenever the target lies ahead: the caller knows it is the next frame.
  always,
  // Never: a frame that is not the last one is always reached by a seek.
  never,
};

struct decoder_options {
  open_options open;
  int stream = -1;  // the stream's index; -1 the first video stream
  int threads = 0;  // decoder threads; 0 lets FFmpeg choose by the processor count
  // Called for every frame the decoder delivers, those passed on the way to a target too.
  std::function<void()> on_frame;
};

// One video stream of one file, decoded on demand. Not thread-safe: each user
// serialises its calls (the sources hold a lock per context).
class video_decoder {
 public:
  // Throws error: the file cannot be opened (FFmpeg's code), has no video
  // stream (no_stream_code) or no decoder for it (no_decoder_code), or claims
  // a picture size that no image can hold (invalid_data_code).
  explicit video_decoder(const std::string& path, const decoder_options& options = {});
  ~video_decoder();
  video_decoder(const video_decoder&) = delete;
  video_decoder& operator=(const video_decoder&) = delete;

  const movie_facts& facts() const;
  const stream_facts& stream() const;

  // The frame shown at the presentation time pts (stream time base): the one
  // with the largest time not after pts; the first frame for a time before it
  // and the last for a time past the end. Null when the stream gives no frame
  // at all. The frame stays valid until the next call.
  const decoded_frame* frame_at(std::int64_t pts,
                                forward_policy policy = forward_policy::within_gop);
  // The times [from, until) for which frame_at gives the frame it gave last without
  // decoding again; an empty span when it gave none.
  void shown_span(std::int64_t& from, std::int64_t& until) const;
  // The presentation time of frame n by the stream's frame rate: the middle of
  // the frame's interval, so that timestamps rounded by the container still
  // find it. Needs a frame rate; without one it is the start time plus n.
  std::int64_t index_time(std::int64_t n) const;
  // The frame index of a presentation time by the frame rate, rounded to the
  // nearest; the time less the start time without a frame rate.
  std::int64_t frame_index(std::int64_t pts) const;

  decode_path last_path() const;
  // Frames that the decoder delivered, and seeks made, since the opening.
  std::int64_t frames_decoded() const;
  std::int64_t seeks() const;
  // Picture buffers the decoder's pools have made; they are given out again as
  // frames are done with, so this stops growing once decoding runs.
  std::size_t picture_buffers_made() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vkr::media

// AVI movies: one opened video stream with the facts a layer needs and the
// decoding of any frame into a "BGR" image, and the file's first sound stream
// decoded into a sound buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/wave_context.h"

namespace img {
struct image;
}
namespace vkr::media {
class video_decoder;
class frame_converter;
}  // namespace vkr::media

// Open error codes of our own; the layer shows them with the code in hexadecimal.
inline constexpr std::int32_t avi_too_large = static_cast<std::int32_t>(0xa0020001u);
inline constexpr std::int32_t avi_no_frames = static_cast<std::int32_t>(0xa0020002u);
inline constexpr std::int32_t avi_no_decoder = static_cast<std::int32_t>(0xa0020003u);
inline constexpr std::int32_t avi_no_first_frame = static_cast<std::int32_t>(0xa0020004u);
inline constexpr std::int32_t avi_bad_frame_size = static_cast<std::int32_t>(0xa0020005u);

class avi_context {
 public:
  // Empty on failure, with code one of the codes above or FFmpeg's negative
  // result (the file cannot be opened or read, or has no video stream); 0 on
  // success.
  static std::shared_ptr<avi_context> open(const std::string& path, std::int32_t& code);
  ~avi_context();
  avi_context(const avi_context&) = delete;
  avi_context& operator=(const avi_context&) = delete;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // The video stream's length in frames, as its header gives it.
  std::int32_t frame_count() const { return frame_count_; }
  // Frames per second; 0 when the file gives no rate.
  double frame_rate() const { return frame_rate_; }
  // The codec's four-character code, its lowest byte first; always true.
  bool codec_type(char out[4]) const;

  // Decodes frame n into image ("BGR", 8 bits, centre at the middle, frame
  // number n, rate in hundredths). False when the frame cannot be decoded or
  // has another size than the first; image may then have been reset.
  bool read_frame(std::int32_t n, img::image& image);

 private:
  avi_context() = default;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t frame_count_ = 0;
  double frame_rate_ = 0;
  std::uint32_t codec_type_ = 0;
  // Decoding of one context is strictly sequential: the UI thread and the
  // preload workers share it.
  std::mutex lock_;
  std::unique_ptr<vkr::media::video_decoder> decoder_;
  std::unique_ptr<vkr::media::frame_converter> converter_;
};

std::int32_t source_width(const std::shared_ptr<avi_context>& context);
std::int32_t source_height(const std::shared_ptr<avi_context>& context);

// The file's first sound stream: uncompressed PCM in its own format, anything
// else as 16-bit PCM of the stream's rate and channels; decoded by the buffer's
// loader. Empty when the file has no usable sound.
wave_context_ptr open_avi_audio(const std::string& path);

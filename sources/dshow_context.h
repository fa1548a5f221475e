// Movie files of any container and codec the media layer reads: the frame at
// a media time in 100-nanosecond units as a "BGR" image, stepping forward for
// the next frame and seeking otherwise, and the sound track as 48 kHz 16-bit
// stereo in a sound buffer.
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
enum class decode_path;
}  // namespace vkr::media

// Open error codes of our own.
inline constexpr std::uint32_t dshow_cannot_connect = 0xa0010002u;  // no video stream or decoder
inline constexpr std::uint32_t dshow_no_seeking = 0xa0010003u;      // the file gives no duration

class dshow_context {
 public:
  // Empty on failure, with code one of the codes above or FFmpeg's negative
  // result; 0 on success.
  static std::shared_ptr<dshow_context> open(const std::string& path, std::uint32_t& code);
  ~dshow_context();
  dshow_context(const dshow_context&) = delete;
  dshow_context& operator=(const dshow_context&) = delete;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // Length of the video in 100 ns units, in whole frame durations when there
  // is a frame rate.
  std::int64_t duration() const { return duration_; }
  // Time per frame in 100 ns units, rounded to the nearest; 0 when the file
  // gives no rate.
  std::int64_t frame_duration() const { return frame_duration_; }

  // The frame at time (100 ns units from the first frame) into image: with a
  // frame duration the frame whose index is nearest to time ÷ frame duration,
  // else the one shown at that time.
  // The next frame after the last read is decoded forward, any other time is
  // reached by a seek. False when no frame can be decoded.
  bool read_frame(std::int64_t time, img::image& image);
  // How the last read was served.
  vkr::media::decode_path last_path() const;

 private:
  dshow_context() = default;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t duration_ = 0;
  std::int64_t frame_duration_ = 0;
  std::mutex lock_;  // serialises every use of the decoder and last_position_
  std::int64_t last_position_ = -1;
  std::unique_ptr<vkr::media::video_decoder> decoder_;
  std::unique_ptr<vkr::media::frame_converter> converter_;
};

std::int32_t source_width(const std::shared_ptr<dshow_context>& context);
std::int32_t source_height(const std::shared_ptr<dshow_context>& context);

// The first sound stream as 48 kHz 16-bit stereo (one channel goes to both at
// its level); empty when the file has none or it cannot be decoded.
wave_context_ptr open_dshow_audio(const std::string& path);

// Movie files through the media layer, with the facts, codes and frame records
// the layers expect of a movie source.
#include "sources/dshow_context.h"

#include <algorithm>

#include "foundation/image.h"
#include "media/audio_decoder.h"
#include "media/video_decoder.h"
#include "sources/movie_kit.h"

namespace {

namespace media = vkr::media;

// 10^7 / rate, rounded to the nearest.
std::int64_t frame_duration_of(const media::rational& rate) {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return media::rescale(1, {rate.den, rate.num}, media::hundred_ns);
}

}  // namespace

dshow_context::~dshow_context() = default;

std::shared_ptr<dshow_context> dshow_context::open(const std::string& path, std::uint32_t& code) {
  code = 0;
  std::shared_ptr<dshow_context> c(new dshow_context);
  try {
    c->decoder_ = std::make_unique<media::video_decoder>(path);
  } catch (const media::error& e) {
    const bool connect = e.code() == media::no_stream_code || e.code() == media::no_decoder_code;
    code = connect ? dshow_cannot_connect : static_cast<std::uint32_t>(e.code());
    return nullptr;
  }
  const media::stream_facts& s = c->decoder_->stream();
  if (s.width <= 0 || s.height <= 0) {
    code = dshow_cannot_connect;
    return nullptr;
  }
  c->width_ = s.width;
  c->height_ = s.height;
  c->frame_duration_ = frame_duration_of(s.frame_rate);
  // The video stream's own length; else the container's; else its frames.
  if (s.duration > 0)
    c->duration_ = media::rescale(s.duration, s.time_base, media::hundred_ns);
  else if (c->decoder_->facts().duration > 0)
    c->duration_ = c->decoder_->facts().duration * 10;
  else if (s.frame_count > 0)
    c->duration_ = s.frame_count * c->frame_duration_;
  // In whole frames: the layer counts duration ÷ frame duration, truncated, and
  // a rounded frame duration just above the true one (29.97 frames per second)
  // would lose the last frame.
  if (c->frame_duration_ > 0 && c->duration_ > 0) {
    const std::int64_t frames =
        vkr::media::rescale(c->duration_, media::hundred_ns, {s.frame_rate.den, s.frame_rate.num});
    c->duration_ = std::max<std::int64_t>(1, frames) * c->frame_duration_;
  }
  if (c->duration_ <= 0) {
    code = dshow_no_seeking;
    return nullptr;
  }
  c->converter_ = std::make_unique<media::frame_converter>();
  return c;
}

media::decode_path dshow_context::last_path() const { return decoder_->last_path(); }

bool dshow_context::read_frame(std::int64_t time, img::image& image) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool step =
      frame_duration_ != 0 && last_position_ >= 0 && last_position_ + frame_duration_ == time;
  // A frame duration in whole 100 ns units drifts from the stream's own times
  // (29.97 frames per second are 333666.67 units): a time names the nearest
  // frame, found by its own time in the stream.
  const media::stream_facts& s = decoder_->stream();
  const std::int64_t pts =
      frame_duration_ != 0
          ? decoder_->index_time(media::rescale(time, {1, 1}, {frame_duration_, 1}))
          : s.start_time + media::rescale(time, media::hundred_ns, s.time_base);
  const media::decoded_frame* f =
      decoder_->frame_at(pts, step ? media::forward_policy::always : media::forward_policy::never);
  if (!f || !frame_to_bgr(*converter_, *f, width_, height_, image)) {
    last_position_ = -1;
    return false;
  }
  last_position_ = time;
  if (frame_duration_ != 0) {
    image.frame_number = static_cast<std::int32_t>(time / frame_duration_);
    image.rate_numerator = static_cast<std::int32_t>(1000000000 / frame_duration_);
    image.rate_denominator = 100;
  }
  return true;
}

std::int32_t source_width(const std::shared_ptr<dshow_context>& context) {
  return context->width();
}
std::int32_t source_height(const std::shared_ptr<dshow_context>& context) {
  return context->height();
}

wave_context_ptr open_dshow_audio(const std::string& path) {
  std::shared_ptr<media::audio_decoder> decoder;
  try {
    decoder = std::make_shared<media::audio_decoder>(path);
  } catch (const media::error&) {
    return nullptr;
  }
  const media::sample_format out{48000, 16, 2};
  decoder->set_output(out);
  const std::uint64_t bytes =
      media::bounded_sound_bytes(decoder->stream(), decoder->facts().file_size,
                                 claimed_sound_duration(*decoder), 192000, out.block());
  return load_movie_sound(std::move(decoder), bytes);
}

// AVI movies through the media layer, with the facts, codes and frame records
// the layers expect of an AVI source.
#include "sources/avi_context.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "foundation/image.h"
#include "media/audio_decoder.h"
#include "media/video_decoder.h"
#include "platform/files.h"
#include "sources/movie_kit.h"

namespace {

namespace media = vkr::media;

// Files from 2^31 bytes on are refused, as they always were; a size that cannot
// be read lets the open go on.
bool too_large(const std::string& path) {
  std::string native;
  vkr::platform::file_status status;
  if (!vkr::platform::native_path(path, native) || vkr::platform::stat_path(native, status) != 0)
    return false;
  return status.size >= (std::int64_t{1} << 31);
}

media::open_options avi_only() {
  media::open_options o;
  o.format = "avi";
  return o;
}

}  // namespace

// Defined here because the header only forward-declares the decoder and converter, and unique_ptr
// needs the complete types to delete them.
avi_context::~avi_context() = default;

std::shared_ptr<avi_context> avi_context::open(const std::string& path, std::int32_t& code) {
  code = 0;
  if (too_large(path)) {
    code = avi_too_large;
    return nullptr;
  }
  // make_shared cannot reach the private constructor, hence the plain new.
  std::shared_ptr<avi_context> c(new avi_context);
  media::decoder_options options;
  options.open = avi_only();
  try {
    c->decoder_ = std::make_unique<media::video_decoder>(path, options);
  } catch (const media::error& e) {
    // Only a missing decoder is turned into a code of our own; other media errors keep their
    // number.
    code = e.code() == media::no_decoder_code ? avi_no_decoder : e.code();
    return nullptr;
  }
  const media::stream_facts& s = c->decoder_->stream();
  std::int64_t length = s.frame_count;
  if (length <= 0 && s.duration > 0) length = s.duration;  // an AVI stream counts in frames
  if (length <= 0) {
    code = avi_no_frames;
    return nullptr;
  }
  // Clamped rather than just cast: a length above INT32_MAX could otherwise turn negative, and
  // read_frame would refuse every frame.
  c->frame_count_ = static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
  c->frame_rate_ = s.frame_rate.value();
  c->codec_type_ = s.codec_tag;
  c->converter_ = std::make_unique<media::frame_converter>();
  // Decoding frame 0 now takes the size from a real picture. read_frame passes that size to every
  // later conversion, so no context is handed out without it.
  const media::decoded_frame* first = c->decoder_->frame_at(c->decoder_->index_time(0));
  if (!first || first->empty()) {
    code = avi_no_first_frame;
    return nullptr;
  }
  if (first->width() <= 0 || first->height() <= 0) {
    code = avi_bad_frame_size;
    return nullptr;
  }
  c->width_ = first->width();
  c->height_ = first->height();
  return c;
}

bool avi_context::codec_type(char out[4]) const {
  // Shifts of 0, 8, 16 and 24 bits take the bytes from the lowest up: 0x44434241 gives 'A', 'B',
  // 'C', 'D'. No terminating zero is written.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(codec_type_ >> (8 * i));
  return true;
}

bool avi_context::read_frame(std::int32_t n, img::image& image) {
  // Held through the conversion as well, since converter_ is shared between threads just like
  // decoder_.
  std::lock_guard<std::mutex> hold(lock_);
  if (n < 0 || n >= frame_count_) return false;
  const media::decoded_frame* f = decoder_->frame_at(decoder_->index_time(n));
  // A frame the file does not hold (a cut file) gives the nearest one before
  // it; that is not frame n.
  if (!f || decoder_->frame_index(f->pts()) != n) return false;
  if (!frame_to_bgr(*converter_, *f, width_, height_, image)) return false;
  image.frame_number = n;
  if (frame_rate_ != 0) {
    // Adding 0.5 rounds to the nearest hundredth: 25 frames per second give 2500 over 100, and
    // 29.97003 gives 2997 over 100.
    image.rate_numerator = static_cast<std::int32_t>(frame_rate_ * 100 + 0.5);
    image.rate_denominator = 100;
  }
  return true;
}

std::int32_t source_width(const std::shared_ptr<avi_context>& context) { return context->width(); }
std::int32_t source_height(const std::shared_ptr<avi_context>& context) {
  return context->height();
}

// Settles the buffer's format and byte count from the stream's facts, then hands the decoder to
// the loader that fills the buffer. Any failure on the way gives an empty pointer without a code.
wave_context_ptr open_avi_audio(const std::string& path) {
  if (too_large(path)) return nullptr;
  std::shared_ptr<media::audio_decoder> decoder;
  media::audio_options options;
  options.open = avi_only();
  try {
    decoder = std::make_shared<media::audio_decoder>(path, options);
  } catch (const media::error&) {
    return nullptr;
  }
  const media::sample_format native = decoder->native_format();
  std::uint64_t bytes = 0;
  if (native.bits) {
    // Uncompressed: exactly the stream's bytes, as the index lists its chunks,
    // which the file must hold.
    std::int64_t indexed = decoder->indexed_bytes();
    // The cap keeps a damaged index from claiming more sound than the file has bytes. A negative
    // file size counts as unknown and sets no cap.
    if (decoder->facts().file_size >= 0) indexed = std::min(indexed, decoder->facts().file_size);
    bytes = indexed > 0 ? static_cast<std::uint64_t>(indexed)
                        : media::bounded_sound_bytes(decoder->stream(), decoder->facts().file_size,
                                                     claimed_sound_duration(*decoder),
                                                     std::int64_t{native.rate} * native.block(),
                                                     native.block());
  } else {
    const media::stream_facts& s = decoder->stream();
    // Without a rate and a channel count there is neither an output format nor a byte rate to size
    // the buffer by.
    if (s.sample_rate <= 0 || s.channels <= 0) return nullptr;
    const media::sample_format pcm{s.sample_rate, 16, s.channels};
    // The decoder must deliver the same format that the byte count is computed from. For 44100 Hz
    // mono that is 44100 x 2 = 88200 bytes per second.
    decoder->set_output(pcm);
    bytes =
        media::bounded_sound_bytes(s, decoder->facts().file_size, claimed_sound_duration(*decoder),
                                   std::int64_t{pcm.rate} * pcm.block(), pcm.block());
  }
  return load_movie_sound(std::move(decoder), bytes);
}

// Frames into images and a movie's sound into a sound buffer, chunk by chunk.
#include "sources/movie_kit.h"

#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/image.h"
#include "media/audio_decoder.h"
#include "media/video_decoder.h"

namespace {

constexpr std::size_t chunk_bytes = 192000;

}  // namespace

bool frame_to_bgr(vkr::media::frame_converter& converter, const vkr::media::decoded_frame& frame,
                  std::int32_t width, std::int32_t height, img::image& image) {
  if (frame.width() != width || frame.height() != height) return false;
  image.create("BGR", 8, width, height);
  image.center[0] = width / 2;
  image.center[1] = height / 2;
  try {
    converter.convert(frame, image);
  } catch (const vkr::media::error&) {
    return false;
  }
  return true;
}

wave_context_ptr load_movie_sound(std::shared_ptr<vkr::media::audio_decoder> decoder,
                                  std::uint64_t bytes) {
  if (bytes == 0) return nullptr;
  const vkr::media::sample_format& f = decoder->output();
  wave_context_ptr sound = make_zeroed_wave_context({f.rate, f.bits, f.channels}, bytes);
  if (!sound) return nullptr;
  wave_context::start_loader(sound, [decoder](std::weak_ptr<wave_context> weak) {
    try {
      std::vector<std::uint8_t> chunk(chunk_bytes);
      std::uint64_t offset = 0;
      for (;;) {
        // A read that gives nothing is the end; nothing else ends the loop.
        const std::size_t n = decoder->read(chunk.data(), chunk.size());
        if (n == 0) break;
        const wave_context_ptr target = weak.lock();
        if (!target) break;
        target->append(offset, chunk.data(), n);
        offset += n;
        if (offset >= target->samples().size()) break;
      }
    } catch (const std::exception& e) {
      // What was appended stays; the rest of the track is silence.
      report_exception("sound", e);
    }
  });
  return sound;
}

std::int64_t claimed_sound_duration(const vkr::media::audio_decoder& decoder) {
  const vkr::media::stream_facts& s = decoder.stream();
  if (s.duration > 0 && s.time_base.num > 0)
    return vkr::media::rescale(s.duration, s.time_base, {1, 1000000});
  return decoder.facts().duration;
}

// The layer's sound at a composition time, for the player's mix, and its load progress.
#include <cstring>

#include "audio/wave_context.h"
#include "layers/track_info.h"

bool track_info::fill_audio(double t, std::int32_t comp_rate, double speed, std::uint8_t* buffer,
                            std::size_t bytes, bool wait) const {
  // Our own reference: the loader or a reopen may replace the member meanwhile.
  const std::shared_ptr<wave_context> sound = audio;
  if (!sound) return false;
  if (bytes != 0) std::memset(buffer, 0, bytes);
  // Without a rate the frames cannot be turned into seconds: silence.
  if (rate <= 0) return true;
  const double s = source_frame_at(t);
  const double seconds = s * 100 / rate;  // negative outside the layer: nothing is written
  const double source_speed = comp_rate * speed / rate;
  // The renderer writes whole 4-byte sample frames.
  sound->render(seconds, source_speed, buffer, bytes - bytes % 4, wait);
  return true;
}

double track_info::audio_load_progress() const {
  const std::shared_ptr<wave_context> sound = audio;
  // The decoder's own progress: a context still waiting for its first chunk counts its
  // silent bytes as ready for playback, but none of them is decoded yet.
  return sound ? sound->loaded_fraction() : 1.0;
}

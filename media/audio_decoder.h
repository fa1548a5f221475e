// The sound of a movie's audio stream, read in order as interleaved
// little-endian PCM of a chosen format: uncompressed PCM already in that format
// is handed over byte for byte, anything else decoded and resampled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/movie_file.h"

namespace vkr::media {

// Interleaved little-endian PCM: 8-bit unsigned, 16- or 32-bit signed, or
// 24-bit signed (packed three bytes), as a sound buffer holds it.
struct sample_format {
  std::int32_t rate = 0;
  std::int32_t bits = 0;
  std::int32_t channels = 0;
  std::int32_t block() const { return bits / 8 * channels; }
  friend bool operator==(const sample_format&, const sample_format&) = default;
};

struct audio_options {
  open_options open;
  int stream = -1;  // the stream's index; -1 the first audio stream
};

// One audio stream of one file, read from its start. Each reader has its own
// demuxer and decoder, so readers on different threads share nothing. Not
// thread-safe itself.
class audio_decoder {
 public:
  // Throws error: the file cannot be opened, has no audio stream
  // (no_stream_code), or no decoder for it (no_decoder_code).
  explicit audio_decoder(const std::string& path, const audio_options& options = {});
  ~audio_decoder();
  audio_decoder(const audio_decoder&) = delete;
  audio_decoder& operator=(const audio_decoder&) = delete;

  const movie_facts& facts() const;
  const stream_facts& stream() const;
  // The stream's own format when it is uncompressed little-endian integer PCM
  // (pcm_bits set); {0, 0, 0} otherwise.
  sample_format native_format() const;
  // Bytes of the stream's packets as the container's index lists them (for
  // uncompressed PCM exactly the sound's bytes); -1 without an index.
  std::int64_t indexed_bytes() const;

  // Chooses the output format before the first read: rate and channel count
  // are converted as needed (one channel goes to both sides of two at its full
  // level); bits 8, 16, 24 or 32. Throws std::invalid_argument otherwise.
  void set_output(const sample_format& format);
  const sample_format& output() const;

  // Copies up to capacity bytes (whole output frames) of the sound into out.
  // Returns the bytes written: 0 only at the end of the stream (or when
  // capacity holds no whole frame). Damaged packets are skipped; a damaged or
  // cut file ends the sound where its data ends.
  std::size_t read(std::uint8_t* out, std::size_t capacity);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vkr::media

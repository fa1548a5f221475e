// Our media layer over FFmpeg: opening a movie file by its UTF-8 path and the
// facts of its streams. The layer's headers name no FFmpeg type.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vkr::media {

// A failure inside FFmpeg, or a file that the layer cannot use. code is
// FFmpeg's negative error number.
class error : public std::runtime_error {
 public:
  error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  // what() is "subject: reason"; reason() gives the reason alone, for reports
  // in the form of the still readers' ("Image too large").
  error(int code, const std::string& subject, const std::string& reason)
      : std::runtime_error(subject + ": " + reason), code_(code), reason_(reason) {}
  int code() const { return code_; }
  // Empty unless the error was made with one.
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

// The negative codes the layer gives of its own; FFmpeg's numbers for the same
// conditions, so that one code space serves.
extern const int no_stream_code;   // the file has no stream of the kind asked for
extern const int no_decoder_code;  // no decoder for the stream's codec
extern const int invalid_data_code;

struct rational {
  std::int64_t num = 0;
  std::int64_t den = 1;
  double value() const { return den ? static_cast<double>(num) / den : 0.0; }
  friend bool operator==(const rational&, const rational&) = default;
};

// value × from ÷ to without overflow, rounded to the nearest integer (halves
// away from zero), or down.
std::int64_t rescale(std::int64_t value, rational from, rational to);
std::int64_t rescale_down(std::int64_t value, rational from, rational to);

// The unit of the media times that the movie sources exchange: 100 ns.
inline constexpr rational hundred_ns{1, 10000000};

enum class stream_kind { video, audio, data, subtitle, attachment, other };

struct stream_facts {
  int index = -1;
  stream_kind kind = stream_kind::other;
  std::string codec_name;         // FFmpeg's short name: "h264", "rawvideo", "pcm_s16le"
  std::uint32_t codec_tag = 0;    // four characters as the file stores them, the first in
                                  // the lowest byte; 0 when the container has none
  rational time_base{0, 1};       // of every timestamp of the stream
  std::int64_t start_time = 0;    // presentation time of the first frame, time base units
  std::int64_t duration = -1;     // time base units; -1 when the file does not say
  std::int64_t frame_count = -1;  // as the container claims it; -1 when it does not
  // Video.
  std::int32_t width = 0;
  std::int32_t height = 0;
  rational frame_rate{0, 1};      // average frames per second; 0/1 when the file gives none
  bool attached_picture = false;  // a cover image, not a moving picture
  // Audio.
  std::int32_t sample_rate = 0;
  std::int32_t channels = 0;
  // Bits of one sample of uncompressed integer PCM stored little-endian (8
  // unsigned, 16, 24 or 32 signed), which the layer hands over byte for byte;
  // 0 for every other codec.
  std::int32_t pcm_bits = 0;
  std::int64_t bit_rate = 0;  // bits per second as the file claims; 0 unknown
  // Codec set-up bytes (for data streams such as timecode tracks, their record).
  std::vector<std::uint8_t> extradata;
  std::map<std::string, std::string> metadata;
};

struct movie_facts {
  std::string format_name;      // FFmpeg's demuxer name: "avi", "mov,mp4,m4a,3gp,3g2,mj2"
  std::int64_t duration = -1;   // microseconds; -1 when the file does not say
  std::int64_t file_size = -1;  // bytes; -1 when it cannot be read
  std::map<std::string, std::string> metadata;
  std::vector<stream_facts> streams;

  // The first stream of a kind (for video, the first that is not a cover
  // image); -1 when there is none.
  int first(stream_kind kind) const;
};

struct open_options {
  // A demuxer by FFmpeg's short name ("avi"); empty lets FFmpeg recognise the
  // file by its content.
  std::string format;
};

// Opens the file, reads its facts and closes it. Throws error.
movie_facts read_facts(const std::string& path, const open_options& options = {});

// Sound bytes that a stream can really hold in one output format, for sizing a
// buffer from the file's claimed duration: the claim in seconds (duration_us,
// microseconds), bounded by what the file's bytes can carry at the stream's own
// rate (uncompressed) or at the lowest rate a sound codec in use reaches
// (compressed). bytes_per_second is the output's; whole output frames of
// block bytes.
std::uint64_t bounded_sound_bytes(const stream_facts& stream, std::int64_t file_size,
                                  std::int64_t duration_us, std::int64_t bytes_per_second,
                                  std::int32_t block);

}  // namespace vkr::media

// WAV reading: walks the RIFF chunks to "fmt " and "data", checking every size taken
// from the file against its length before it is used.
#include "audio/wave_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/file_stream.h"
#include "foundation/io_exception.h"

namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_extensible = 0xFFFE;
// The PCM sub-format identifier 00000001-0000-0010-8000-00AA00389B71 as stored.
constexpr std::uint8_t pcm_sub_format[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

class riff_reader {
 public:
  explicit riff_reader(const std::string& path) : file_(path, false), path_(path) {
    length_ = file_.seek(0, io::file_end);
    file_.seek(0, io::file_begin);
  }

  void read(void* buffer, std::uint64_t n) {
    check(n);
    file_.read_exact(buffer, static_cast<std::int64_t>(n));
    position_ += n;
  }
  void skip(std::uint64_t n) {
    check(n);
    file_.seek(static_cast<std::int64_t>(n), io::file_current);
    position_ += n;
  }
  std::uint16_t u16() {
    std::uint8_t b[2];
    read(b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t u32() {
    std::uint8_t b[4];
    read(b, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  bool tag_is(const char* expected) {
    char tag[4];
    read(tag, 4);
    return std::memcmp(tag, expected, 4) == 0;
  }
  // Skips chunks up to the one named id and gives its size; a chunk of odd size has
  // a pad byte after its data.
  std::uint32_t find_chunk(const char* id) {
    for (;;) {
      const bool found = tag_is(id);
      const std::uint32_t size = u32();
      if (found) return size;
      skip(std::uint64_t{size} + (size & 1));
    }
  }
  // io::eof_error for a count from the file that runs past its end.
  void check(std::uint64_t n) const {
    if (n > static_cast<std::uint64_t>(length_) - position_) throw io::eof_error(path_);
  }

 private:
  io::llfile file_;
  std::string path_;
  std::int64_t length_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace

wave_track read_wave_file(const std::string& path) {
  riff_reader in(path);
  if (!in.tag_is("RIFF")) throw io::invalid_signature(path, "Invalid RIFF signature");
  in.skip(4);
  if (!in.tag_is("WAVE")) throw io::invalid_signature(path, "Invalid WAVE signature");

  const std::uint32_t format_size = in.find_chunk("fmt ");
  if (format_size < 16) throw io::invalid_format(path, "Invalid format description");
  const std::uint16_t tag = in.u16();
  const std::uint16_t channels = in.u16();
  const std::uint32_t rate = in.u32();
  in.skip(4 + 2);  // average bytes per second and block alignment are not used
  const std::uint16_t bits = in.u16();
  // Only the first 24 bytes of an extension mean anything here.
  const std::uint32_t extension = format_size - 16;
  std::uint8_t head[24] = {};
  const std::uint32_t kept = std::min<std::uint32_t>(extension, sizeof head);
  in.read(head, kept);
  in.skip(std::uint64_t{extension} - kept + (format_size & 1));

  const bool pcm = tag == format_pcm || (tag == format_extensible && extension > 23 &&
                                         std::memcmp(head + 8, pcm_sub_format, 16) == 0);
  if (!pcm) throw io::invalid_format(path, "Non-PCM formats are not supported");
  // A layout without a whole sample per channel would make every size of the track
  // a division by zero.
  if (channels == 0) throw io::invalid_format(path, "Invalid channel count");
  if (rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw io::invalid_format(path, "Invalid sample rate");
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw io::invalid_format(path, "Unsupported bits per sample");

  wave_track track;
  track.format = {static_cast<std::int32_t>(rate), bits, channels};
  const std::uint32_t data_size = in.find_chunk("data");
  in.check(data_size);  // before the buffer is made
  track.samples.resize(data_size);
  in.read(track.samples.data(), data_size);
  return track;
}

wave_context_ptr open_wave_layer(const std::string& path) {
  wave_track track = read_wave_file(path);
  return make_wave_context(track.format, std::move(track.samples));
}

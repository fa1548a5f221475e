// The layout of a sound track's PCM data, as composition files and the movie
// reader's replies store it: three int32 (rate, bits, channels), class version 0.
#pragma once

#include <cstdint>

namespace io {
class archive_reader;
class archive_writer;
}  // namespace io

struct wave_format {
  std::int32_t samples_per_second = 0;  // frames per second
  std::int32_t bits_per_sample = 0;     // of one sample of one channel: 8, 16, 24 or 32
  std::int32_t channels = 0;            // interleaved

  friend bool operator==(const wave_format&, const wave_format&) = default;
};

// The class version before the first wave_format of an archive, then the members
// in order. Reading a later version than 0 throws io::invalid_version.
void write_wave_format(io::archive_writer& out, const wave_format& format);
wave_format read_wave_format(io::archive_reader& in);

// The layout of a sound track's PCM data, as composition files and the movie
// reader's replies store it: three int32 (rate, bits, channels), class version 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace io {
class archive_reader;
class archive_writer;
class xml_archive_reader;
class xml_archive_writer;
}  // namespace io

struct wave_format {
  std::int32_t samples_per_second = 0;  // frames per second
  std::int32_t bits_per_sample = 0;     // of one sample of one channel: 8, 16, 24 or 32
  std::int32_t channels = 0;            // interleaved

  friend bool operator==(const wave_format&, const wave_format&) = default;
};

inline constexpr std::int32_t wave_format_class_version = 0;

// The class version before the first wave_format of an archive, then the members
// in order; the text form is an object of the fields "samples_per_second",
// "bits_per_sample", "channels". Reading a later version than 0 throws
// io::invalid_version.
void write_value(io::archive_writer& out, const wave_format& value, std::string_view name = {});
void write_value(io::xml_archive_writer& out, const wave_format& value, std::string_view name);
void read_value(io::archive_reader& in, wave_format& value);
void read_value(io::xml_archive_reader& in, wave_format& value);

// The packed pair under the names that the movie reader's replies use.
void write_wave_format(io::archive_writer& out, const wave_format& format);
wave_format read_wave_format(io::archive_reader& in);

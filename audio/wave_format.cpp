// Stored form of wave_format, one template for both archives.
#include "audio/wave_format.h"

#include "foundation/archive_values.h"

namespace {

// Member order is the contract with read_format, which passes no names when it reads: rate, bits
// and channels are all int32, so changing the order in one function alone would mix up their
// values. The begin and end calls must stay paired around them.
template <class Out>
void write_format(Out& out, const wave_format& format, std::string_view name) {
  io::begin_record<wave_format>(out, wave_format_class_version, name);
  io::write_value(out, format.samples_per_second, "samples_per_second");
  io::write_value(out, format.bits_per_sample, "bits_per_sample");
  io::write_value(out, format.channels, "channels");
  io::end_object(out);
}

// Archives older than class versions give a negative number: the same layout.
template <class In>
void read_format(In& in, wave_format& format) {
  io::begin_record<wave_format>(in, wave_format_class_version);
  io::read_value(in, format.samples_per_second);
  io::read_value(in, format.bits_per_sample);
  io::read_value(in, format.channels);
  io::end_object(in);
}

}  // namespace

void write_value(io::archive_writer& out, const wave_format& value, std::string_view name) {
  write_format(out, value, name);
}
void write_value(io::xml_archive_writer& out, const wave_format& value, std::string_view name) {
  write_format(out, value, name);
}
void read_value(io::archive_reader& in, wave_format& value) { read_format(in, value); }
void read_value(io::xml_archive_reader& in, wave_format& value) { read_format(in, value); }

// The empty name equals the default of write_value, so both calls store the same thing.
void write_wave_format(io::archive_writer& out, const wave_format& format) {
  write_format(out, format, {});
}

// Returns a fresh value, so a read that throws leaves the caller's format untouched; read_value
// fills the caller's object member by member instead.
wave_format read_wave_format(io::archive_reader& in) {
  wave_format format;
  read_format(in, format);
  return format;
}

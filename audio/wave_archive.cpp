// Packed-archive serialiser of the sound format.
#include "audio/wave_archive.h"

#include "foundation/io_exception.h"

void write_wave_format(io::archive_writer& out, const wave_format& value) {
  // The archive puts the version out once per class, so a second format in the same archive adds
  // only its twelve bytes.
  out.write_version<wave_format>(wave_format_class_version);
  out.write_int32(value.samples_per_second);
  out.write_int32(value.bits_per_sample);
  out.write_int32(value.channels);
}

void read_wave_format(io::archive_reader& in, wave_format& value) {
  if (in.read_version<wave_format>() > wave_format_class_version)
    throw io::invalid_version("(reader)", "Invalid version");
  // Filled apart from value, so a read that throws midway cannot leave value half changed.
  wave_format f;
  f.samples_per_second = in.read_int32();
  f.bits_per_sample = in.read_int32();
  f.channels = in.read_int32();
  value = f;
}

// Packed-archive form of wave_format.
#include "audio/wave_format.h"

#include "foundation/archive.h"
#include "foundation/io_exception.h"

void write_wave_format(io::archive_writer& out, const wave_format& format) {
  out.write_version<wave_format>(0);
  out.write_int32(format.samples_per_second);
  out.write_int32(format.bits_per_sample);
  out.write_int32(format.channels);
}

wave_format read_wave_format(io::archive_reader& in) {
  // Archives older than class versions give a negative number: the same layout.
  if (in.read_version<wave_format>() > 0)
    throw io::invalid_version("wave_format", "Invalid version");
  wave_format format;
  format.samples_per_second = in.read_int32();
  format.bits_per_sample = in.read_int32();
  format.channels = in.read_int32();
  return format;
}

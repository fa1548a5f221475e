// Serialiser of color_key, one template for both archives.
#include "persistence/color_key_archive.h"

#include "foundation/color_archive.h"

// Stores a color_key as one versioned record and reads it back by position: read_value passes no
// names, so both templates must keep the same member order.
template <io::archive_out Out>
void write_value(Out& out, const color_key& value, std::string_view name) {
  io::begin_record<color_key>(out, color_key_class_version, name);
  io::write_value(out, value.enabled, "enabled");
  lib::write_value(out, value.color, "key_color");
  io::write_value(out, value.gain, "gain");
  io::write_value(out, value.threshold, "threshold");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, color_key& value) {
  io::begin_record<color_key>(in, color_key_class_version);
  io::read_value(in, value.enabled);
  lib::read_value(in, value.color);
  io::read_value(in, value.gain);
  io::read_value(in, value.threshold);
  io::end_object(in);
}

// The template bodies are visible only in this source file, so each archive type needs its
// instantiation here; a call with another archive type would fail to link.
template void write_value(io::archive_writer&, const color_key&, std::string_view);
template void write_value(io::xml_archive_writer&, const color_key&, std::string_view);
template void read_value(io::archive_reader&, color_key&);
template void read_value(io::xml_archive_reader&, color_key&);

// Serialiser of lib::color, one template for both archives.
#include "foundation/color_archive.h"

namespace lib {

template <io::archive_out Out>
void write_value(Out& out, const color& value, std::string_view name) {
  io::begin_record<color>(out, color_class_version, name);
  // The order of these calls is the stored format: read_value passes no names, so it must ask for
  // a, r, g, b in the same order.
  io::write_value(out, value.a, "a");
  io::write_value(out, value.r, "r");
  io::write_value(out, value.g, "g");
  io::write_value(out, value.b, "b");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, color& value) {
  io::begin_record<color>(in, color_class_version);
  io::read_value(in, value.a);
  io::read_value(in, value.r);
  io::read_value(in, value.g);
  io::read_value(in, value.b);
  io::end_object(in);
}

// The template bodies are visible only in this file, so an archive type without its line here
// compiles for callers but fails to link.
template void write_value(io::archive_writer&, const color&, std::string_view);
template void write_value(io::xml_archive_writer&, const color&, std::string_view);
template void read_value(io::archive_reader&, color&);
template void read_value(io::xml_archive_reader&, color&);

}  // namespace lib
